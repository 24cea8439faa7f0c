// Text from outside the program (a node's name, a dongle's description, what a settings file holds) is shown as it
// is, never rendered as markup: in tool tips and in the message boxes that name it.
#include "tests/support/main_window_rig.h"
#include "windows/dialogs.h"
#include "windows/plain_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {
// The text format of the message box that comes up while `show` runs; it is answered at once.
Qt::TextFormat formatOfTheBox(const std::function<void()>& show)
{
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&format] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        format = box->textFormat();
        box->button(QMessageBox::Ok)->click();
    });
    show();
    return format;
}
} // namespace

class TestPlainText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toolTipsShowTheTextAsItIs_data();
    void toolTipsShowTheTextAsItIs();
    void messageBoxesShowPlainText();
};

void TestPlainText::toolTipsShowTheTextAsItIs_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a tag at the start, which Qt takes for markup") << "<b>Rack</b> 3";
    QTest::newRow("a tag after a word") << "Rack <i>3</i>";
    QTest::newRow("an entity") << "Rack &lt;3&gt;";
    QTest::newRow("two lines, markup on the first") << "<u>one</u>\ntwo";
    QTest::newRow("plain text") << "Stage left dimmer rack";
    QTest::newRow("a lone angle") << "a < b";
}

void TestPlainText::toolTipsShowTheTextAsItIs()
{
    QFETCH(QString, text);
    QCOMPARE(shownAsToolTip(plainToolTip(text)), text);
}

void TestPlainText::messageBoxesShowPlainText()
{
    const QString description = QStringLiteral("<b>DMX</b> USB PRO");
    QCOMPARE(formatOfTheBox([&] { dialogs::showMessage(nullptr, dialogs::TMessageKind::Error, description); }),
             Qt::PlainText);
    QCOMPARE(formatOfTheBox([&] { dialogs::askOkCancel(nullptr, description); }), Qt::PlainText);
}

QTEST_MAIN(TestPlainText)
#include "test_plain_text.moc"
