#include "windows/log_viewer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

Q_DECLARE_METATYPE(TLogEntry)

namespace {
// Severities out of alphabetical order, so a table that sorted itself would show it.
const std::vector<TLogEntry> kEntries{
    {QStringLiteral("2024-05-06 07:08:09:010"), TLogSeverity::Information, QStringLiteral("Application"),
     QStringLiteral("Form Show")},
    {QStringLiteral("2024-05-06 07:08:10:500"), TLogSeverity::Error, QStringLiteral("DMX Error"),
     QStringLiteral("write failed")},
    {QStringLiteral("2024-05-06 07:08:11:000"), TLogSeverity::Warning, QStringLiteral("Cue > Level"),
     QStringLiteral("late")},
};

QTableView* logTable(const TfmLogViewer& viewer)
{
    return viewer.findChild<QTableView*>(QStringLiteral("lvLog"));
}

QString cell(const QTableView* table, int row, int column)
{
    return table->model()->index(row, column).data().toString();
}

void clickCell(QTableView* table, int row, int column, bool twice = false)
{
    const QPoint centre = table->visualRect(table->model()->index(row, column)).center();
    if (twice)
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
    else
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
}
} // namespace

class TestLogViewer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsEntries_data();
    void listsEntries();
    void saysWhenTheFileHoldsMore();
    void selectsWholeRowsAndNeverEdits();
    void keepsTheLogOrder();
    void closes_data();
    void closes();
};

void TestLogViewer::listsEntries_data()
{
    QTest::addColumn<std::vector<TLogEntry>>("entries");
    QTest::addColumn<QList<QStringList>>("cells");

    QTest::newRow("one row per entry, severity as its word")
        << kEntries
        << QList<QStringList>{{QStringLiteral("2024-05-06 07:08:09:010"), QStringLiteral("Information"),
                               QStringLiteral("Application"), QStringLiteral("Form Show")},
                              {QStringLiteral("2024-05-06 07:08:10:500"), QStringLiteral("Error"),
                               QStringLiteral("DMX Error"), QStringLiteral("write failed")},
                              {QStringLiteral("2024-05-06 07:08:11:000"), QStringLiteral("Warning"),
                               QStringLiteral("Cue > Level"), QStringLiteral("late")}};
    QTest::newRow("empty log") << std::vector<TLogEntry>{} << QList<QStringList>{};
}

void TestLogViewer::listsEntries()
{
    QFETCH(std::vector<TLogEntry>, entries);
    QFETCH(QList<QStringList>, cells);

    TfmLogViewer viewer(entries);
    QCOMPARE(viewer.objectName(), QStringLiteral("fmLogViewer"));
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Orvel_Tester Log File"));
    QVERIFY(viewer.isModal());

    QTableView* lvLog = logTable(viewer);
    QVERIFY(lvLog);
    QVERIFY(!lvLog->accessibleName().isEmpty());
    QStringList headers;
    for (int column = 0; column < lvLog->model()->columnCount(); ++column)
        headers << lvLog->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{QStringLiteral("Time"), QStringLiteral("Severity"), QStringLiteral("Title"),
                                   QStringLiteral("Description")}));
    QVERIFY(lvLog->horizontalHeader()->stretchLastSection());

    QCOMPARE(lvLog->model()->rowCount(), cells.size());
    for (int row = 0; row < lvLog->model()->rowCount(); ++row) {
        QStringList shown;
        for (int column = 0; column < lvLog->model()->columnCount(); ++column)
            shown << cell(lvLog, row, column);
        QCOMPARE(shown, cells[row]);
    }
    QVERIFY(!viewer.findChild<QLabel*>(QStringLiteral("lbEarlierEntries")));
}

void TestLogViewer::saysWhenTheFileHoldsMore()
{
    TfmLogViewer viewer(kEntries, true);
    auto* note = viewer.findChild<QLabel*>(QStringLiteral("lbEarlierEntries"));
    QVERIFY(note);
    QCOMPARE(note->text(), QStringLiteral("The latest 3 entries; the log file holds the earlier ones too."));
    QCOMPARE(logTable(viewer)->model()->rowCount(), 3);
}

void TestLogViewer::selectsWholeRowsAndNeverEdits()
{
    TfmLogViewer viewer(kEntries);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowActive(&viewer));
    QTableView* lvLog = logTable(viewer);
    QVERIFY(lvLog);

    clickCell(lvLog, 1, 2);
    QCOMPARE(lvLog->selectionModel()->selectedIndexes().size(), lvLog->model()->columnCount());
    QVERIFY(lvLog->selectionModel()->isRowSelected(1, {}));

    // Every way into an editor, each followed by typing into whatever has the focus.
    clickCell(lvLog, 1, 2, true);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("y"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!lvLog->findChild<QLineEdit*>());
    QCOMPARE(cell(lvLog, 1, 2), QStringLiteral("DMX Error"));
}

void TestLogViewer::keepsTheLogOrder()
{
    TfmLogViewer viewer(kEntries);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTableView* lvLog = logTable(viewer);
    QVERIFY(lvLog);

    QHeaderView* header = lvLog->horizontalHeader();
    const QPoint severityHeader(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, severityHeader);
    for (int row = 0; row < lvLog->model()->rowCount(); ++row)
        QCOMPARE(cell(lvLog, row, 0), kEntries[static_cast<std::size_t>(row)].Time);
}

void TestLogViewer::closes_data()
{
    QTest::addColumn<bool>("escape");

    QTest::newRow("Escape in the table") << true;
    QTest::newRow("Close button") << false;
}

void TestLogViewer::closes()
{
    QFETCH(bool, escape);

    TfmLogViewer viewer(kEntries);
    QSignalSpy finished(&viewer, &QDialog::finished);
    viewer.open();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));

    if (escape) {
        QTest::keyClick(logTable(viewer), Qt::Key_Escape);
    } else {
        auto* buttons = viewer.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Close), Qt::LeftButton);
    }
    QCOMPARE(finished.size(), 1);
    QVERIFY(!viewer.isVisible());
}

QTEST_MAIN(TestLogViewer)
#include "test_log_viewer.moc"
