#include "tests/support/main_window_rig.h"
#include "windows/settings_form.h"

#include <QAction>
#include <QComboBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

// The windows on a screen too small for them: the offscreen screen (800 x 600) at twice the scale, so that
// 400 x 300 device-independent pixels remain, as a small laptop at 200 % leaves.
class TestSmallScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void settingsFitAndScrollToEveryField_data();
    void settingsFitAndScrollToEveryField();
};

void TestSmallScreen::initTestCase()
{
    QVERIFY2(QGuiApplication::primaryScreen()->availableGeometry().height() < 435,
             "the screen is not smaller than the settings window");
}

void TestSmallScreen::settingsFitAndScrollToEveryField_data()
{
    QTest::addColumn<QString>("connection");
    QTest::newRow("E1.31") << QStringLiteral("actConnectionE131");
    QTest::newRow("Art-Net") << QStringLiteral("actConnectionArtnet");
}

void TestSmallScreen::settingsFitAndScrollToEveryField()
{
    QFETCH(QString, connection);
    MainWindowRig rig;
    rig.find<QAction>(connection)->trigger();
    TfmSettings* window = openSettings(rig);
    const QRect usable = window->screen()->availableGeometry();
    QVERIFY2(window->height() <= usable.height(), qPrintable(QString::number(window->height())));
    QVERIFY2(window->width() <= usable.width(), qPrintable(QString::number(window->width())));
    auto* scroller = window->findChild<QScrollArea*>();
    QVERIFY(scroller->verticalScrollBar()->maximum() > 0);

    // Tab walks every field, and each one it reaches is scrolled into view.
    auto* first = window->findChild<QComboBox*>(QStringLiteral("edConnectionType"));
    const QList<QWidget*> chain = tabChain(first);
    QVERIFY(chain.size() > 5);
    bool scrolled = false;
    for (QWidget* field : chain) {
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        QWidget* now = window->focusWidget();
        const QRect shown(now->mapTo(scroller->viewport(), QPoint(0, 0)), now->size());
        QVERIFY2(scroller->viewport()->rect().intersects(shown), qPrintable(now->objectName()));
        scrolled = scrolled || scroller->verticalScrollBar()->value() > 0;
    }
    QVERIFY(scrolled);
}

QTEST_MAIN(TestSmallScreen)
#include "test_small_screen.moc"
