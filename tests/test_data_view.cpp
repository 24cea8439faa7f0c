#include "tests/support/main_window_rig.h"
#include "windows/data_view.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>

// The data view: what each cell and the status bar show of the live frame, and when it is refreshed.
class TestDataView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void levelForms_data();
    void levelForms();
    void cellsFollowTheLiveFrame_data();
    void cellsFollowTheLiveFrame();
    void statusBarShowsTheCurrentCell();
    void headings();
    void hiddenViewIsCurrentWhenShownAgain();
    void refreshesAreMerged();
    void size();
};

namespace {
TfmDataView* openDataView(MainWindowRig& rig)
{
    rig.find<QAction>(QStringLiteral("actDataView"))->trigger();
    auto* view = rig.find<TfmDataView>(QStringLiteral("fmDataView"));
    if (!view->isVisible())
        qFatal("the data view did not open");
    return view;
}

QTableWidget* grid(MainWindowRig& rig)
{
    return rig.find<QTableWidget>(QStringLiteral("grUniverseData"));
}

QStringList statusTexts(MainWindowRig& rig)
{
    QStringList texts;
    for (const char* name : {"stChannel", "stDecimal", "stHex", "stPercent"})
        texts << rig.find<QLabel>(QString::fromLatin1(name))->text();
    return texts;
}

// Puts `levels` into the live frame as a level source would, and lets the view catch up.
void showLevels(MainWindowRig& rig, const TDMXArray& levels)
{
    rig.dm().LiveFrame().SetLevels(levels);
    rig.window().UpdateWindows();
    auto* refresh = rig.find<QTimer>(QStringLiteral("tmrRefresh"));
    if (!QTest::qWaitFor([&] { return !refresh->isActive(); }))
        qFatal("the data view never refreshed");
}
} // namespace

void TestDataView::levelForms_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("percent");

    QTest::newRow("0") << 0 << "0"
                       << "00"
                       << "0%";
    QTest::newRow("1 rounds down to 0%") << 1 << "1"
                                         << "01"
                                         << "0%";
    QTest::newRow("2 rounds up to 1%") << 2 << "2"
                                       << "02"
                                       << "1%";
    QTest::newRow("10 has a leading zero in hex") << 10 << "10"
                                                  << "0A"
                                                  << "4%";
    QTest::newRow("127 is 50%") << 127 << "127"
                                << "7F"
                                << "50%";
    QTest::newRow("128 is 50%") << 128 << "128"
                                << "80"
                                << "50%";
    QTest::newRow("254 is 100%") << 254 << "254"
                                 << "FE"
                                 << "100%";
    QTest::newRow("255") << 255 << "255"
                         << "FF"
                         << "100%";
}

void TestDataView::levelForms()
{
    QFETCH(int, level);
    QFETCH(QString, decimal);
    QFETCH(QString, hex);
    QFETCH(QString, percent);
    const auto v = static_cast<std::uint8_t>(level);
    QCOMPARE(levelText(v, TDisplayFormat::dfDecimal), decimal);
    QCOMPARE(levelText(v, TDisplayFormat::dfHex), hex);
    QCOMPARE(levelText(v, TDisplayFormat::dfPercent), percent);
}

void TestDataView::cellsFollowTheLiveFrame_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");

    QTest::newRow("slot 1 is the first cell") << int(TDisplayFormat::dfDecimal) << 1 << 10 << 0 << 0 << "10";
    QTest::newRow("slot 17 at 255 in percent") << int(TDisplayFormat::dfPercent) << 17 << 255 << 1 << 0 << "100%";
    QTest::newRow("slot 16 ends the first row") << int(TDisplayFormat::dfHex) << 16 << 128 << 0 << 15 << "80";
    QTest::newRow("slot 512 is the last cell") << int(TDisplayFormat::dfHex) << 512 << 10 << 31 << 15 << "0A";
}

void TestDataView::cellsFollowTheLiveFrame()
{
    QFETCH(int, format);
    QFETCH(int, slot);
    QFETCH(int, level);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);

    MainWindowRig rig([&](TSettings& s) { s.DisplayFormat = static_cast<TDisplayFormat>(format); });
    openDataView(rig);
    const QString zero = levelText(0, static_cast<TDisplayFormat>(format));
    for (int r = 0; r < TfmDataView::kRows; ++r) {
        for (int c = 0; c < TfmDataView::kColumns; ++c)
            QCOMPARE(grid(rig)->item(r, c)->text(), zero);
    }

    TDMXArray levels{};
    levels[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(level);
    showLevels(rig, levels);
    for (int r = 0; r < TfmDataView::kRows; ++r) {
        for (int c = 0; c < TfmDataView::kColumns; ++c)
            QCOMPARE(grid(rig)->item(r, c)->text(), r == row && c == column ? text : zero);
    }
}

void TestDataView::statusBarShowsTheCurrentCell()
{
    MainWindowRig rig;
    QCOMPARE(statusTexts(rig), strings({"Channel ---", "--- Dec", "-- Hex", "---%"}));
    openDataView(rig);
    QCOMPARE(statusTexts(rig), strings({"Channel 1", "0 Dec", "00 Hex", "0%"}));

    TDMXArray levels{};
    levels[512] = 128;
    levels[511] = 255;
    showLevels(rig, levels);
    grid(rig)->setCurrentCell(31, 15);
    // All three forms, whatever the grid's own format.
    QCOMPARE(statusTexts(rig), strings({"Channel 512", "128 Dec", "80 Hex", "50%"}));
    // What a screen reader reads is the text itself.
    auto* channel = rig.find<QLabel>(QStringLiteral("stChannel"));
    QCOMPARE(QAccessible::queryAccessibleInterface(channel)->text(QAccessible::Name), QStringLiteral("Channel 512"));
    // The keyboard moves the current cell too.
    grid(rig)->setFocus();
    QTest::keyClick(grid(rig), Qt::Key_Left);
    QCOMPARE(statusTexts(rig), strings({"Channel 511", "255 Dec", "FF Hex", "100%"}));
}

void TestDataView::headings()
{
    MainWindowRig rig;
    QTableWidget* table = grid(rig);
    QCOMPARE(table->rowCount(), 32);
    QCOMPARE(table->columnCount(), 16);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("1"));
    QCOMPARE(table->horizontalHeaderItem(15)->text(), QStringLiteral("16"));
    QCOMPARE(table->verticalHeaderItem(1)->text(), QStringLiteral("17"));
    QCOMPARE(table->verticalHeaderItem(31)->text(), QStringLiteral("497"));
    // A screen reader says which channel a cell is.
    QCOMPARE(table->item(31, 15)->data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Channel 512"));
}

void TestDataView::hiddenViewIsCurrentWhenShownAgain()
{
    MainWindowRig rig;
    TfmDataView* view = openDataView(rig);
    rig.find<QAction>(QStringLiteral("actDataView"))->trigger();
    QVERIFY(!view->isVisible());

    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(200);
    QCoreApplication::processEvents();
    QCOMPARE(grid(rig)->item(0, 0)->text(), QStringLiteral("0")); // hidden: left alone

    openDataView(rig);
    QCOMPARE(grid(rig)->item(0, 0)->text(), QStringLiteral("200"));
    QCOMPARE(grid(rig)->item(0, 3)->text(), QStringLiteral("200"));
    QCOMPARE(grid(rig)->item(0, 1)->text(), QStringLiteral("0"));
}

void TestDataView::refreshesAreMerged()
{
    MainWindowRig rig;
    openDataView(rig);
    QSlider* red = rig.find<QSlider>(QStringLiteral("slRed"));
    // A burst of changes within one pass of the event loop: none of them redraws on its own...
    for (int level = 1; level <= 100; ++level)
        red->setValue(level);
    QCOMPARE(grid(rig)->item(0, 0)->text(), QStringLiteral("0"));
    // ...and the one refresh that follows shows the last.
    QTRY_COMPARE(grid(rig)->item(0, 0)->text(), QStringLiteral("100"));
}

void TestDataView::size()
{
    MainWindowRig rig;
    TfmDataView* view = openDataView(rig);
    QCOMPARE(view->minimumWidth(), 650);
    QCOMPARE(view->maximumWidth(), 650);
    QCOMPARE(view->minimumHeight(), 150);
    view->resize(650, 40);
    QCOMPARE(view->height(), 150);
    // Without a saved height the whole grid shows.
    QVERIFY(view->FullHeight() >= 33 * 22);
}

QTEST_MAIN(TestDataView)
#include "test_data_view.moc"
