#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"
#include "windows/data_view.h"
#include "windows/settings_form.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

// The main window and its secondary windows by keyboard alone.
class TestKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandKeysWorkFromAnyPageAndAreNamed_data();
    void commandKeysWorkFromAnyPageAndAreNamed();
    void escapeClosesTheSecondaryWindows_data();
    void escapeClosesTheSecondaryWindows();
    void ctrlTabTurnsThePageFromAnyControl_data();
    void ctrlTabTurnsThePageFromAnyControl();
    void infoFollowsOutputInTheTabOrder();
    void aButtonThatDisablesItselfPassesTheFocusWithinItsGroup_data();
    void aButtonThatDisablesItselfPassesTheFocusWithinItsGroup();
    void theConnectionSwitchesOnlyWhenTheChoiceIsCommitted();
};

namespace {
void activate(MainWindowRig& rig)
{
    rig.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.window()));
}
} // namespace

void TestKeyboard::commandKeysWorkFromAnyPageAndAreNamed_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Output") << QStringLiteral("actOutputEnabled") << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("Settings") << QStringLiteral("actSettings") << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    QTest::newRow("Data View") << QStringLiteral("actDataView") << QKeySequence(Qt::CTRL | Qt::Key_D);
    QTest::newRow("snapshot Save") << QStringLiteral("actSnapshotSave") << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("chaser Run, from another page")
        << QStringLiteral("actChaseRun") << QKeySequence(Qt::CTRL | Qt::Key_R);
    QTest::newRow("chaser Pause, from another page")
        << QStringLiteral("actChasePause") << QKeySequence(Qt::CTRL | Qt::Key_P);
    QTest::newRow("Channel keypad") << QStringLiteral("actChannelKeypad") << QKeySequence(Qt::CTRL | Qt::Key_K);
}

void TestKeyboard::commandKeysWorkFromAnyPageAndAreNamed()
{
    QFETCH(QString, command);
    QFETCH(QKeySequence, key);

    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) { useLoopbackE131(settings, receiver.port()); });
    rig.textAnswers << QStringLiteral("By key");
    auto* action = rig.find<QAction>(command);
    QCOMPARE(action->shortcut(), key);
    // The tool tip is where the operator finds the key.
    QVERIFY2(action->toolTip().contains(key.toString(QKeySequence::NativeText)), qPrintable(action->toolTip()));
    if (command == QLatin1String("actChasePause"))
        rig.find<QAction>(QStringLiteral("actChaseRun"))->trigger();
    QVERIFY(action->isEnabled());

    activate(rig);
    rig.find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    QWidget* focus = rig.find<QSlider>(QStringLiteral("slFader1"));
    focus->setFocus();
    QSignalSpy triggered(action, &QAction::triggered);
    QTest::keySequence(focus, key);
    QCOMPARE(triggered.size(), 1);
    if (command == QLatin1String("actOutputEnabled"))
        action->trigger();
}

void TestKeyboard::escapeClosesTheSecondaryWindows_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Settings") << QStringLiteral("actSettings");
    QTest::newRow("Data View") << QStringLiteral("actDataView");
}

void TestKeyboard::escapeClosesTheSecondaryWindows()
{
    QFETCH(QString, command);
    MainWindowRig rig;
    auto* action = rig.find<QAction>(command);
    action->trigger();
    QWidget* window = command == QLatin1String("actSettings") ? static_cast<QWidget*>(settingsWindow(rig))
                                                              : rig.window().findChild<TfmDataView*>();
    QVERIFY(window && window->isVisible());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(focus, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    // The command's mark follows the window.
    QVERIFY(!action->isChecked());
}

void TestKeyboard::ctrlTabTurnsThePageFromAnyControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("from a spin edit") << QStringLiteral("edRed");
    QTest::newRow("from a slider") << QStringLiteral("slGreen");
    QTest::newRow("from a tool bar button") << QStringLiteral("tbbSettings");
}

void TestKeyboard::ctrlTabTurnsThePageFromAnyControl()
{
    QFETCH(QString, control);
    MainWindowRig rig;
    activate(rig);
    auto* pages = rig.find<QTabWidget>(QStringLiteral("PageControl"));
    pages->setCurrentIndex(0);
    rig.find<QWidget>(control)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(pages->currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pages->currentIndex(), 0);
    // Round from the first page to the last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pages->currentIndex(), pages->count() - 1);
}

void TestKeyboard::infoFollowsOutputInTheTabOrder()
{
    MainWindowRig rig;
    const QList<QWidget*> chain = tabChain(rig.find<QToolButton>(QStringLiteral("tbbSettings")));
    const qsizetype output = chain.indexOf(rig.find<QToolButton>(QStringLiteral("tbbOutput")));
    QVERIFY(output >= 0);
    QCOMPARE(chain.value(output + 1), rig.find<QToolButton>(QStringLiteral("tbbInfo")));
}

void TestKeyboard::aButtonThatDisablesItselfPassesTheFocusWithinItsGroup_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("successor");
    QTest::newRow("chaser Run gives way to Pause") << QStringLiteral("btChaseStart") << QStringLiteral("btChasePause");
    QTest::newRow("chaser Pause gives way to Reset") << QStringLiteral("btChasePause") << QStringLiteral("btChaseStop");
    QTest::newRow("snapshot Save gives way to Delete")
        << QStringLiteral("tbbSnapshotSave") << QStringLiteral("tbbSnapshotDelete");
}

void TestKeyboard::aButtonThatDisablesItselfPassesTheFocusWithinItsGroup()
{
    QFETCH(QString, button);
    QFETCH(QString, successor);

    MainWindowRig rig;
    rig.textAnswers << QStringLiteral("Kept");
    if (button == QLatin1String("btChasePause"))
        rig.find<QAction>(QStringLiteral("actChaseRun"))->trigger();
    activate(rig);
    auto* pressed = rig.find<QToolButton>(button);
    QVERIFY(pressed->isEnabled());
    pressed->setFocus(Qt::TabFocusReason);
    QVERIFY(pressed->hasFocus());
    QTest::keyClick(pressed, Qt::Key_Space);
    QTRY_VERIFY(!pressed->isEnabled());
    QTRY_COMPARE(QApplication::focusWidget(), rig.find<QWidget>(successor));
}

void TestKeyboard::theConnectionSwitchesOnlyWhenTheChoiceIsCommitted()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.DDPAddress = QStringLiteral("127.0.0.1");
    });
    TfmSettings* settings = openSettings(rig);
    settings->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(settings));
    auto* list = settings->findChild<QComboBox*>(QStringLiteral("edConnectionType"));
    list->setFocus();
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctE131);

    // Arrowing on the closed list opens it and changes nothing yet.
    QTest::keyClick(list, Qt::Key_Down);
    QTRY_VERIFY(list->view()->isVisible());
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctE131);
    QTest::keyClick(list->view(), Qt::Key_Down);
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctE131);
    // Enter commits the entry under the cursor.
    QTest::keyClick(list->view(), Qt::Key_Return);
    QTRY_VERIFY(!list->view()->isVisible());
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctDDP);
    QVERIFY(rig.messages.isEmpty());

    // Nor does the wheel switch in passing.
    QWheelEvent wheel(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &wheel);
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctDDP);
}

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
