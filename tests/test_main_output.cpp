/*
 * Qt Test checks of the main window's output switch, connection switch, command states and
 * universe menu, run through MainWindowRig. Each test builds a rig, often with a lambda that edits
 * the settings, then finds widgets and actions by object name. It drives them by trigger, mouse,
 * keyboard or accessibility calls and checks three things: the device manager's state through
 * rig.dm(), the widgets, and the dialogs recorded in rig.messages. A UdpReceiver on loopback
 * catches the packets that really leave. Tests that send usually turn frame repeat off, so the
 * only packets seen are those a slider change causes.
 */
#include "tests/support/fake_dongle.h"
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"
#include "windows/image_list.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <thread>

// The output switch, the connection switch, the command states and the universe menu of the main window.
class TestMainOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each _data slot fills a table of rows, and QTest runs the test of the same name once for
    // every row, reading the columns back with QFETCH.
    void outputOnSendsOnlyOnChangeOrRepeat_data();
    void outputOnSendsOnlyOnChangeOrRepeat();
    void outputButtonSwitchesBothWays();
    void theMarkAlwaysTellsTheTruth_data();
    void theMarkAlwaysTellsTheTruth();
    void keyboardSwitchesAndOpensTheUniverseMenu();
    void screenReaderSwitchesAndOpensTheUniverseMenu();
    void toolBarsCannotBeHidden();
    void offLetsTheFrameOnTheWireFinish();
    void usbWithoutDriverFallsBackToE131();
    void savedUsbConnectionWithoutDriverFallsBackAtStart();
    void usbWithoutDriverStaysChosenForTheNextRun_data();
    void usbWithoutDriverStaysChosenForTheNextRun();
    void sendFailureShowsOnTheTargetPanel();
    void goneMulticastAdapterIsToldWhenOutputGoesOn();
    void ddpDefaultAddressIsRefused();
    void updateActionList_data();
    void updateActionList();
    void universeMenuItems_data();
    void universeMenuItems();
    void universeToggleStaysOpenAndPersistsInAdvancedModeOnly_data();
    void universeToggleStaysOpenAndPersistsInAdvancedModeOnly();
    void uncheckedUniverseStopsGettingFrames();
};

namespace {
// Stored as an int in the test tables. None leaves the rig without a dongle. Invalid and Valid
// install a FakeDongle with setValid(false) or setValid(true).
enum class Dongle { None, Invalid, Valid };

// Looks the output switch action up by object name on every call, so each check reads the current
// action's checked, enabled and icon state.
QAction* outputCommand(MainWindowRig& rig)
{
    return rig.find<QAction>(QStringLiteral("actOutputEnabled"));
}

// Compares what is drawn; a picture that cannot be drawn (no SVG support) never matches.
bool sameIcon(const QIcon& icon, int picture)
{
    // Both pictures are drawn at 24 pixels and compared pixel by pixel; a null expected image
    // makes the result false, so an icon check cannot pass vacuously.
    const QImage expected = images::icon(picture).pixmap(24).toImage();
    return !expected.isNull() && icon.pixmap(24).toImage() == expected;
}
} // namespace

// Four rows, crossing the two protocols with frame repeat off and on.
void TestMainOutput::outputOnSendsOnlyOnChangeOrRepeat_data()
{
    QTest::addColumn<bool>("ddp");
    QTest::addColumn<bool>("repeat");
    QTest::newRow("E1.31, repeat off") << false << false;
    QTest::newRow("E1.31, repeat on") << false << true;
    QTest::newRow("DDP, repeat off") << true << false;
    QTest::newRow("DDP, repeat on") << true << true;
}

void TestMainOutput::outputOnSendsOnlyOnChangeOrRepeat()
{
    QFETCH(bool, ddp);
    QFETCH(bool, repeat);

    // Opened first so the E1.31 settings and the DDP port can both point at its port; the lambdas
    // capture it by reference.
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        if (ddp)
            useLoopbackDDP(settings);
        else
            useLoopbackE131(settings, receiver.port());
        // With a 500 ms repeat delay, the repeat row's first idle frame falls inside the 3000 ms
        // wait that follows the 200 ms quiet check. The other row must stay silent for 200 + 700
        // ms.
        settings.FrameRepeatEnabled = repeat;
        settings.SetFrameRepeatDelay(500);
    });
    // useLoopbackDDP takes no port, so the DDP target port is set on the device manager here, in
    // every row.
    rig.dm().SetDDPPort(receiver.port());

    outputCommand(rig)->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    QVERIFY(outputCommand(rig)->isChecked());
    QVERIFY(sameIcon(outputCommand(rig)->icon(), images::kOutputOn));
    // The switch itself sends nothing; the first idle repeat comes one delay later.
    QVERIFY(!receiveWhileRunning(receiver, 200));
    if (repeat)
        QVERIFY(receiveWhileRunning(receiver, 3000));
    else
        QVERIFY(!receiveWhileRunning(receiver, 700));

    // A slider change must send at once; its value 33 has to appear in the first slot of the
    // packet's data, whichever protocol the row uses.
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(33);
    const auto packet = receiver.receive();
    QVERIFY(packet);
    // The cast through std::uint8_t reads the slot as 0..255, so values above 127 would not
    // compare as negative.
    QCOMPARE(int(std::uint8_t((ddp ? ddpSlots(*packet) : e131Slots(*packet))[0])), 33);

    // Switching off is checked on the manager and on the action first; the icon is compared only
    // once the frame sender is no longer busy.
    outputCommand(rig)->trigger();
    QVERIFY(!rig.dm().OutputEnabled());
    QVERIFY(!outputCommand(rig)->isChecked());
    // The frame sender ends the output on its own, soon.
    QTRY_VERIFY(!rig.dm().SendFrame().Busy());
    QVERIFY(sameIcon(outputCommand(rig)->icon(), images::kOutputOff));
    // Drains whatever is still in flight for 100 ms, so the silence check below sees only what the
    // change to 34 might send.
    receiver.receiveAll(100);
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(34);
    QVERIFY2(!receiveWhileRunning(receiver, 700), "a frame went out after output was switched off");
}

void TestMainOutput::outputButtonSwitchesBothWays()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) { useLoopbackE131(settings, receiver.port()); });
    auto* button = rig.find<QToolButton>(QStringLiteral("tbbOutput"));
    // The arrow part opens the universe menu; the rest of the button is the switch.
    const QPoint face(button->width() / 4, button->height() / 2);
    QTest::mouseClick(button, Qt::LeftButton, {}, face);
    QVERIFY(rig.dm().OutputEnabled());
    QTest::mouseClick(button, Qt::LeftButton, {}, face);
    QVERIFY(!rig.dm().OutputEnabled());
}

void TestMainOutput::theMarkAlwaysTellsTheTruth_data()
{
    QTest::addColumn<bool>("ddp");
    QTest::addColumn<bool>("accessible");
    // Rows cross the protocol with two ways of flipping the switch: the button's accessible toggle
    // action, or setChecked on the action itself. Each way must keep the manager, the action's
    // check and the accessible checked state equal.
    QTest::newRow("E1.31, the button's accessible Toggle") << false << true;
    QTest::newRow("DDP, the button's accessible Toggle") << true << true;
    QTest::newRow("E1.31, the command's check set directly") << false << false;
    QTest::newRow("DDP, the command's check set directly") << true << false;
}

void TestMainOutput::theMarkAlwaysTellsTheTruth()
{
    QFETCH(bool, ddp);
    QFETCH(bool, accessible);

    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        if (ddp)
            useLoopbackDDP(settings);
        else
            useLoopbackE131(settings, receiver.port());
        // Repeat off, so the one packet expected after switching on comes from the slider, and the
        // silence after switching off is not broken by repeats.
        settings.FrameRepeatEnabled = false;
    });
    rig.dm().SetDDPPort(receiver.port());
    auto* button = rig.find<QToolButton>(QStringLiteral("tbbOutput"));
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(button);
    QVERIFY(readable && readable->actionInterface());
    // Flips the switch through the path the row chose, reading the action's current check for the
    // direct case.
    const auto toggle = [&] {
        if (accessible)
            readable->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        else
            outputCommand(rig)->setChecked(!outputCommand(rig)->isChecked());
    };

    toggle();
    QVERIFY(rig.dm().OutputEnabled());
    QVERIFY(outputCommand(rig)->isChecked());
    QVERIFY(readable->state().checked);
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(40);
    QVERIFY(receiver.receive());

    toggle();
    QVERIFY(!rig.dm().OutputEnabled());
    QVERIFY(!outputCommand(rig)->isChecked());
    QVERIFY(!readable->state().checked);
    receiver.receiveAll(100);
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(41);
    QVERIFY(!receiveWhileRunning(receiver, 300));

    // Where output cannot go on, the mark does not either.
    rig.settings().DDPAddress = QStringLiteral("0.0.0.0");
    rig.find<QAction>(QStringLiteral("actConnectionDDP"))->trigger();
    toggle();
    QVERIFY(!rig.dm().OutputEnabled());
    QVERIFY(!outputCommand(rig)->isChecked());
    QVERIFY(!readable->state().checked);
    QCOMPARE(rig.messages.size(), 1);
}

namespace {
// Runs `open`, which shows the menu with a loop of its own, and returns whether `menu` came up; closes it.
bool opensMenu(QMenu* menu, const std::function<void()>& open)
{
    bool shown = false;
    // open() may block inside the menu's own event loop, so a 10 ms timer, which still fires
    // inside that loop, spots the menu as the active popup, records it and closes it. Closing it
    // lets open() return.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activePopupWidget() == menu) {
            shown = true;
            menu->close();
        }
    });
    poll.start(10);
    open();
    // A menu asked for through the screen reader comes up a moment later.
    const QDeadlineTimer deadline(2000);
    // Waits up to 2000 ms in 10 ms steps; qWait keeps events flowing so the poll timer can run.
    while (!shown && !deadline.hasExpired())
        QTest::qWait(10);
    return shown;
}
} // namespace

void TestMainOutput::keyboardSwitchesAndOpensTheUniverseMenu()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) { useLoopbackE131(settings, receiver.port()); });
    auto* button = rig.find<QToolButton>(QStringLiteral("tbbOutput"));
    auto* menu = rig.find<QMenu>(QStringLiteral("mnUniverseList"));
    // Key clicks go to the focused widget, and focus only holds in an active window, so the window
    // is activated and focus is checked before any key is sent.
    rig.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.window()));
    button->setFocus(Qt::TabFocusReason);
    QVERIFY(button->hasFocus());

    // Space flips the switch, once on and once off.
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(rig.dm().OutputEnabled());
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(!rig.dm().OutputEnabled());

    // Alt+Down and F4 must each open the universe menu; neither may switch output on, as the final
    // check shows.
    QVERIFY(opensMenu(menu, [&] { QTest::keyClick(button, Qt::Key_Down, Qt::AltModifier); }));
    QVERIFY(opensMenu(menu, [&] { QTest::keyClick(button, Qt::Key_F4); }));
    QVERIFY(!rig.dm().OutputEnabled());
}

void TestMainOutput::screenReaderSwitchesAndOpensTheUniverseMenu()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) { useLoopbackE131(settings, receiver.port()); });
    auto* button = rig.find<QToolButton>(QStringLiteral("tbbOutput"));
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(button);
    QVERIFY(readable && readable->actionInterface());
    // The accessible name is "Output"; toggle must come first and show-menu second, while
    // set-focus may stand anywhere in the list.
    QCOMPARE(readable->text(QAccessible::Name), QStringLiteral("Output"));
    const QStringList actions = readable->actionInterface()->actionNames();
    QCOMPARE(actions.mid(0, 2),
             (QStringList{QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::showMenuAction()}));
    QVERIFY(actions.contains(QAccessibleActionInterface::setFocusAction()));
    QVERIFY(readable->state().checkable);
    QVERIFY(opensMenu(rig.find<QMenu>(QStringLiteral("mnUniverseList")),
                      [&] { readable->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction()); }));
    QVERIFY(!rig.dm().OutputEnabled());

    // DDP has no universe menu, so no such action.
    rig.settings().DDPAddress = QStringLiteral("127.0.0.1");
    // After switching to DDP the button keeps its toggle action but loses show-menu; the address
    // is set first so the switch to DDP is accepted.
    rig.find<QAction>(QStringLiteral("actConnectionDDP"))->trigger();
    QVERIFY(!readable->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    QVERIFY(readable->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
}

void TestMainOutput::toolBarsCannotBeHidden()
{
    MainWindowRig rig;
    // A right-click context event at (2,2) on each tool bar must open no popup and leave the bar
    // visible.
    for (const char* name : {"tbGeneral", "tbSnapshot"}) {
        auto* bar = rig.find<QToolBar>(QString::fromLatin1(name));
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), bar->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(bar, &event);
        QVERIFY2(!QApplication::activePopupWidget(), name);
        QVERIFY(bar->isVisible());
    }
    // createPopupMenu returning null means the main window offers no menu to hide its tool bars
    // from anywhere.
    QVERIFY(!rig.window().createPopupMenu());
}

void TestMainOutput::offLetsTheFrameOnTheWireFinish()
{
    MainWindowRig rig;
    // The fake dongle records what happens to it as events, which the final comparison reads in
    // order.
    auto dongle = std::make_shared<FakeDongle>();
    rig.dm().SetActiveDongle(dongle);
    rig.settings().SetConnectionType(TConnectionType::ctDMX); // as if the driver were there
    rig.settings().FrameRepeatEnabled = false;
    // Called by hand because the connection type was set directly, so the output command's enabled
    // state reflects the dongle and USB.
    rig.window().UpdateActionList();
    QVERIFY(outputCommand(rig)->isEnabled());
    outputCommand(rig)->trigger();
    QVERIFY(rig.dm().OutputEnabled());

    // hold() keeps the fake from finishing a frame until release(); waitForFrames(1) confirms the
    // slider's frame has reached it and is in flight.
    dongle->hold();
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(5);
    QVERIFY(dongle->waitForFrames(1));
    // Releases the frame 200 ms later on another thread, while the main thread is already asking
    // for output off, so off is requested mid-frame.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dongle->release();
    });
    outputCommand(rig)->trigger();
    releaser.join();

    QVERIFY(!rig.dm().OutputEnabled());
    // The frame on the wire goes out whole before the dongle is closed.
    rig.dm().SendFrame().WaitIdle();
    // The order shows the held frame finished before the close. A second "frame" here would mean a
    // frame was sent after off.
    QCOMPARE(dongle->events(), strings({"open", "frame", "frame done", "close"}));
}

void TestMainOutput::usbWithoutDriverFallsBackToE131()
{
    MainWindowRig rig;
    // Choosing DDP works without the driver and raises no message.
    rig.find<QAction>(QStringLiteral("actConnectionDDP"))->trigger();
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctDDP);
    QVERIFY(rig.messages.isEmpty());

    // Choosing USB without the driver gives exactly one error with the exact text below. It then
    // leaves the connection on E1.31 multicast, whose output button gets the universe menu arrow
    // back.
    rig.find<QAction>(QStringLiteral("actConnectionDMX"))->trigger();
    QCOMPARE(rig.messages.size(), 1);
    QCOMPARE(rig.messages[0].Kind, dialogs::TMessageKind::Error);
    QCOMPARE(rig.messages[0].Text, QStringLiteral("libftdi1 (libftdi1.so.2, required for DMX dongles) is not "
                                                  "loaded.\nPlease install the Debian package libftdi1-2 and "
                                                  "restart the application."));
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctE131);
    QCOMPARE(rig.find<QLabel>(QStringLiteral("stTarget"))->text(), QStringLiteral("E1.31 Multicast"));
    QCOMPARE(rig.find<QToolButton>(QStringLiteral("tbbOutput"))->popupMode(), QToolButton::MenuButtonPopup);
}

void TestMainOutput::savedUsbConnectionWithoutDriverFallsBackAtStart()
{
    // The saved USB type already reads as E1.31 once the rig is built, and the output command is
    // enabled for it.
    MainWindowRig rig([](TSettings& settings) { settings.SetConnectionType(TConnectionType::ctDMX); });
    QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctE131);
    QVERIFY(outputCommand(rig)->isEnabled());
    // Told once the window is up and the event loop runs, where a signal or a close can still end the program.
    QTRY_COMPARE(rig.messages.size(), 1);
    QVERIFY2(rig.messages[0].Text.startsWith(u"libftdi1 (libftdi1.so.2, required for DMX dongles) is not loaded."),
             qPrintable(rig.messages[0].Text));
}

void TestMainOutput::usbWithoutDriverStaysChosenForTheNextRun_data()
{
    // saved is the integer connection type expected in the file after the run. The row captions
    // pair 0 with USB, 1 with E1.31 and 2 with DDP. chosen lists the connection commands triggered
    // during the run, in order.
    QTest::addColumn<bool>("savedUsb");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<int>("saved");

    QTest::newRow("saved USB, nothing else chosen: still USB") << true << QStringList() << 0;
    QTest::newRow("USB chosen while running: USB") << false << strings({"actConnectionDMX"}) << 0;
    QTest::newRow("saved USB, then DDP chosen: DDP") << true << strings({"actConnectionDDP"}) << 2;
    QTest::newRow("saved USB, E1.31 chosen for itself: E1.31") << true << strings({"actConnectionE131"}) << 1;
}

void TestMainOutput::usbWithoutDriverStaysChosenForTheNextRun()
{
    QFETCH(bool, savedUsb);
    QFETCH(QStringList, chosen);
    QFETCH(int, saved);

    // A fresh temporary home for the rig, so the settings file read back below comes only from
    // this run.
    QTemporaryDir home;
    {
        // The rig lives in its own scope, so it is gone before the file is read by a separate
        // TSettings.
        MainWindowRig rig(
            [&](TSettings& settings) {
                settings.SetConnectionType(savedUsb ? TConnectionType::ctDMX : TConnectionType::ctE131);
            },
            home.path());
        for (const QString& command : chosen)
            rig.find<QAction>(command)->trigger();
        // This run falls back to E1.31 wherever USB was asked for.
        if (saved == 0)
            QCOMPARE(rig.settings().ConnectionType(), TConnectionType::ctE131);
        // close() must accept. After it, the in-memory type still shows the E1.31 fallback for USB
        // rows, while other rows show the type chosen.
        QVERIFY(rig.window().close());
        QCOMPARE(rig.settings().ConnectionType(),
                 saved == 0 ? TConnectionType::ctE131 : static_cast<TConnectionType>(saved));
    }
    // A new TSettings reads the file written under the temporary home; for USB rows it must hold
    // the USB type even though the run used E1.31.
    TSettings next;
    next.FileName = home.filePath(QStringLiteral("Tarnwick/Orvel_Tester/settings.xml"));
    QVERIFY(next.LoadFromFile());
    QCOMPARE(static_cast<int>(next.ConnectionType()), saved);
}

namespace {
// A failure shows on the target label only as this red colour in its style sheet, so the check
// looks for that colour.
bool targetShowsAFailure(MainWindowRig& rig)
{
    return rig.find<QLabel>(QStringLiteral("stTarget"))->styleSheet().contains(QLatin1String("#C00000"));
}
} // namespace

void TestMainOutput::sendFailureShowsOnTheTargetPanel()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.FrameRepeatEnabled = false;
        // Basic universes end at 2, so each change sends more than one packet.
        settings.E131Universes.SetBasicEnd(2);
    });
    outputCommand(rig)->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    auto* slider = rig.find<QSlider>(QStringLiteral("slRed"));
    auto* target = rig.find<QLabel>(QStringLiteral("stTarget"));
    // Writes the address, applies the settings, then nudges the red slider by one so a new frame
    // tries the new address. The % 256 keeps it in range, so 255 wraps to 0.
    const auto setAddress = [&](const char* address) {
        rig.settings().E131Address = QString::fromLatin1(address);
        rig.dm().ApplySettings();
        slider->setValue((slider->value() + 1) % 256);
    };

    // A link that goes down and comes back eight times: no box to dismiss, ever.
    for (int drop = 0; drop < 8; ++drop) {
        setAddress("not an address");
        QTRY_VERIFY(targetShowsAFailure(rig));
        QVERIFY2(target->toolTip().contains(u"not an address"), qPrintable(target->toolTip()));
        QVERIFY(target->accessibleDescription().contains(u"not an address"));
        // The reason stands in the panel's text, and the number stops counting frames that do not leave.
        QVERIFY2(target->text().contains(u"not an address") || target->accessibleName().contains(u"not an address"),
                 qPrintable(target->text()));
        // The sequence label is read before and after a frame that cannot leave; it must not
        // change.
        const QString sequence = rig.find<QLabel>(QStringLiteral("stSequence"))->text();
        slider->setValue((slider->value() + 1) % 256);
        QTest::qWait(50);
        QCOMPARE(rig.find<QLabel>(QStringLiteral("stSequence"))->text(), sequence);
        // Restoring loopback clears the red mark and the tooltip, and a packet arrives again.
        setAddress("127.0.0.1");
        QTRY_VERIFY(!targetShowsAFailure(rig));
        QVERIFY(target->toolTip().isEmpty());
        QVERIFY(receiver.receive());
    }
    // Eight drops raise no dialog, and output stays on throughout.
    QVERIFY(rig.messages.isEmpty());
    QVERIFY(rig.dm().OutputEnabled());
    // Counts the log entries titled "Network Error"; eight drops must add up to exactly one.
    int logged = 0;
    for (const TLogEntry& entry : rig.dm().LogFile().Entries())
        logged += entry.Title == u"Network Error" ? 1 : 0;
    QCOMPARE(logged, 1);

    // Going off clears the state: nothing is being sent.
    setAddress("not an address");
    QTRY_VERIFY(targetShowsAFailure(rig));
    outputCommand(rig)->trigger();
    // Switching off removes the red mark at once with no retry, and the label falls back to the
    // plain target text.
    QVERIFY(!targetShowsAFailure(rig));
    QCOMPARE(target->text(), QStringLiteral("E1.31 Unicast not an address"));
}

void TestMainOutput::goneMulticastAdapterIsToldWhenOutputGoesOn()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.E131Interface = QStringLiteral("gone9"); // there at start, gone since
    });
    // Opening the settings window creates the interface list, which must show the saved interface
    // as not available.
    rig.find<QAction>(QStringLiteral("actSettings"))->trigger();
    auto* list = rig.find<QComboBox>(QStringLiteral("edNetworkInterface"));
    QCOMPARE(list->currentText(), QStringLiteral("gone9 (not available)"));

    // Switching on succeeds but warns once, naming the interface in quotes, and clears the saved
    // interface. The list then shows the system default.
    outputCommand(rig)->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    QCOMPARE(rig.messages.size(), 1);
    QCOMPARE(rig.messages.front().Kind, dialogs::TMessageKind::Warning);
    QVERIFY2(rig.messages.front().Text.contains(u"\"gone9\""), qPrintable(rig.messages.front().Text));
    QVERIFY(rig.settings().E131Interface.isEmpty());
    QCOMPARE(list->currentText(), QStringLiteral("System default"));

    // Said once: the system default is what is chosen now.
    outputCommand(rig)->trigger();
    // Off and on again: the interface is already empty, so the message count stays at one. The
    // last trigger switches output off.
    outputCommand(rig)->trigger();
    QVERIFY(rig.dm().OutputEnabled());
    QCOMPARE(rig.messages.size(), 1);
    outputCommand(rig)->trigger();
}

void TestMainOutput::ddpDefaultAddressIsRefused()
{
    UdpReceiver receiver;
    // The DDP address is left at its default, which the next check confirms is 0.0.0.0.
    MainWindowRig rig([](TSettings& settings) { settings.SetConnectionType(TConnectionType::ctDDP); });
    rig.dm().SetDDPPort(receiver.port());
    QCOMPARE(rig.settings().DDPAddress, QStringLiteral("0.0.0.0"));
    // Switching on is refused with one error, the action stays unchecked, and a slider change
    // sends nothing.
    outputCommand(rig)->trigger();
    QVERIFY(!rig.dm().OutputEnabled());
    QVERIFY(!outputCommand(rig)->isChecked());
    QCOMPARE(rig.messages.size(), 1);
    QCOMPARE(rig.messages[0].Kind, dialogs::TMessageKind::Error);
    QCOMPARE(rig.messages[0].Text, QStringLiteral("Output could not be switched on.\nThe DDP device's address must "
                                                  "be set in the settings window; it is 0.0.0.0."));
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(9);
    QVERIFY(!receiveWhileRunning(receiver, 300));
}

void TestMainOutput::updateActionList_data()
{
    QTest::addColumn<int>("connection");
    QTest::addColumn<int>("dongle");
    QTest::addColumn<bool>("outputOn");
    QTest::addColumn<bool>("outputEnabled");
    QTest::addColumn<bool>("arrowShown");

    // The enum values go into int columns; the rows expect USB to be enabled only with a valid
    // dongle, and the menu arrow only for E1.31.
    const int dmx = int(TConnectionType::ctDMX);
    const int e131 = int(TConnectionType::ctE131);
    const int ddp = int(TConnectionType::ctDDP);
    const int artnet = int(TConnectionType::ctArtnet);
    QTest::newRow("USB, no dongle") << dmx << int(Dongle::None) << false << false << false;
    QTest::newRow("USB, dongle not valid") << dmx << int(Dongle::Invalid) << false << false << false;
    QTest::newRow("USB, valid dongle") << dmx << int(Dongle::Valid) << false << true << false;
    QTest::newRow("USB, valid dongle, output on") << dmx << int(Dongle::Valid) << true << true << false;
    QTest::newRow("E1.31") << e131 << int(Dongle::None) << false << true << true;
    QTest::newRow("E1.31, output on") << e131 << int(Dongle::None) << true << true << true;
    QTest::newRow("DDP") << ddp << int(Dongle::None) << false << true << false;
    QTest::newRow("DDP, output on") << ddp << int(Dongle::None) << true << true << false;
    // Art-Net has a range of Port-Addresses, as DDP has blocks: no universe menu.
    QTest::newRow("Art-Net") << artnet << int(Dongle::None) << false << true << false;
    QTest::newRow("Art-Net, output on") << artnet << int(Dongle::None) << true << true << false;
}

void TestMainOutput::updateActionList()
{
    QFETCH(int, connection);
    QFETCH(int, dongle);
    QFETCH(bool, outputOn);
    QFETCH(bool, outputEnabled);
    QFETCH(bool, arrowShown);

    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.DDPAddress = QStringLiteral("127.0.0.1");
        settings.ArtnetAddress = QStringLiteral("127.0.0.1");
    });
    rig.dm().SetDDPPort(receiver.port());
    // Only the dongle rows install a fake, valid or not as the row says.
    if (dongle != int(Dongle::None)) {
        auto fake = std::make_shared<FakeDongle>();
        fake->setValid(dongle == int(Dongle::Valid));
        rig.dm().SetActiveDongle(fake);
    }
    // Set directly: without the driver the connection switch would refuse the USB dongle.
    rig.settings().SetConnectionType(static_cast<TConnectionType>(connection));
    rig.window().UpdateActionList();
    // Switched on before the checks, so the rows with output on test the command states while
    // sending.
    if (outputOn) {
        outputCommand(rig)->trigger();
        QVERIFY(rig.dm().OutputEnabled());
    }

    QCOMPARE(outputCommand(rig)->isEnabled(), outputEnabled);
    QVERIFY(sameIcon(outputCommand(rig)->icon(), outputOn ? images::kOutputOn : images::kOutputOff));
    // Every connection command is disabled exactly while output is on.
    for (const char* name : {"actConnectionDMX", "actConnectionE131", "actConnectionDDP", "actConnectionArtnet"})
        QCOMPARE(rig.find<QAction>(QString::fromLatin1(name))->isEnabled(), !outputOn);
    auto* button = rig.find<QToolButton>(QStringLiteral("tbbOutput"));
    // Both the popup mode and the attached menu must follow the row's arrow column.
    QCOMPARE(button->popupMode() == QToolButton::MenuButtonPopup, arrowShown);
    QCOMPARE(button->menu() != nullptr, arrowShown);
    // Output is switched back off before the rig goes out of scope.
    if (outputOn)
        outputCommand(rig)->trigger();
}

void TestMainOutput::universeMenuItems_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<bool>>("checked");

    // Basic range 1 to 4 gives four items named by list position, all checked.
    QTest::newRow("basic 1..4") << false
                                << strings({"mnUniverseToggle1", "mnUniverseToggle2", "mnUniverseToggle3",
                                            "mnUniverseToggle4"})
                                << strings({"Universe 1", "Universe 2", "Universe 3", "Universe 4"})
                                << QList<bool>{true, true, true, true};
    // Entries numbered 7, 0, 300, 9 with flags on, on, off, on: the blank entry has no item and the item
    // names keep the list positions.
    QTest::newRow("advanced") << true << strings({"mnUniverseToggle1", "mnUniverseToggle3", "mnUniverseToggle4"})
                              << strings({"Universe 7", "Universe 300", "Universe 9"})
                              << QList<bool>{true, false, true};
}

namespace {
// Basic mode sets the range 1 to 4 and also marks list position 3 as selected. Advanced mode fills
// the first four entries from the table and clears the number and flag of every later entry up to
// kSettingsCount.
void prepareUniverses(TSettings& settings, bool advanced)
{
    TUniverseList& universes = settings.E131Universes;
    if (!advanced) {
        universes.SetBasicStart(1);
        universes.SetBasicEnd(4);
        universes.Items(3).Selected = true; // a flag basic mode ignores; toggles must leave it alone
        return;
    }
    universes.AdvancedMode = true;
    const std::array<std::pair<std::uint16_t, bool>, 4> entries{{{7, true}, {0, true}, {300, false}, {9, true}}};
    for (int i = 0; i < TUniverseList::kSettingsCount; ++i) {
        universes.Items(i).SetNo(i < 4 ? entries[std::size_t(i)].first : 0);
        universes.Items(i).Selected = i < 4 && entries[std::size_t(i)].second;
    }
}

// Keeps only checkable actions, so the disabled note and any other non-toggle entries are not
// counted as universe items.
QList<QAction*> universeItems(MainWindowRig& rig)
{
    QList<QAction*> items;
    for (QAction* action : rig.find<QMenu>(QStringLiteral("mnUniverseList"))->actions())
        if (action->isCheckable())
            items << action;
    return items;
}
} // namespace

void TestMainOutput::universeMenuItems()
{
    QFETCH(bool, advanced);
    QFETCH(QStringList, names);
    QFETCH(QStringList, captions);
    QFETCH(QList<bool>, checked);

    MainWindowRig rig([&](TSettings& settings) { prepareUniverses(settings, advanced); });
    const QList<QAction*> items = universeItems(rig);
    QCOMPARE(items.size(), names.size());
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items[i]->objectName(), names[i]);
        QCOMPARE(items[i]->text(), captions[i]);
        QCOMPARE(items[i]->isChecked(), checked[i]);
    }
    // Basic mode ticks its whole range again at the next settings change, and says so in the menu.
    auto* note = rig.window().findChild<QAction*>(QStringLiteral("mnUniverseBasicNote"));
    // The note exists only in basic mode, where it must be disabled and sit inside the universe
    // menu.
    QCOMPARE(note != nullptr, !advanced);
    if (note) {
        QVERIFY(!note->isEnabled());
        QVERIFY(rig.find<QMenu>(QStringLiteral("mnUniverseList"))->actions().contains(note));
    }
}

void TestMainOutput::universeToggleStaysOpenAndPersistsInAdvancedModeOnly_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::newRow("basic") << false;
    QTest::newRow("advanced") << true;
}

void TestMainOutput::universeToggleStaysOpenAndPersistsInAdvancedModeOnly()
{
    QFETCH(bool, advanced);
    MainWindowRig rig([&](TSettings& settings) { prepareUniverses(settings, advanced); });
    auto* menu = rig.find<QMenu>(QStringLiteral("mnUniverseList"));
    // Shown at the window's origin and waited on until exposed, so actionGeometry gives the real
    // place to click.
    menu->popup(rig.window().mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));

    // The fourth list position: universe 4 in basic mode, universe 9 in advanced mode.
    QAction* item = rig.find<QAction>(QStringLiteral("mnUniverseToggle4"));
    QVERIFY(item->isChecked());
    // A click unchecks the item, and the menu stays open. The output universes drop position 3,
    // but the settings keep it selected in basic mode (set by prepareUniverses) and drop it in
    // advanced mode.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QVERIFY(!item->isChecked());
    QVERIFY2(menu->isVisible(), "the universe menu closed on a toggle");
    QVERIFY(!rig.dm().OutputUniverses().Items(3).Selected);
    QCOMPARE(rig.settings().E131Universes.Items(3).Selected, !advanced);

    // The keyboard toggles in place too.
    menu->setActiveAction(item);
    QTest::keyClick(menu, Qt::Key_Space);
    QVERIFY(item->isChecked());
    QVERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());

    // The button closes the menu.
    QTest::mouseClick(menu->findChild<QPushButton*>(QStringLiteral("btUniverseToggle")), Qt::LeftButton);
    QTRY_VERIFY(!menu->isVisible());

    // A rebuild from the settings checks every universe of a basic range again; advanced mode keeps the choice.
    rig.window().UpdateUniversesFromSettings();
    // After the rebuild, basic mode shows position 4 checked again in the menu and in the output
    // universes, while advanced mode keeps it off.
    QCOMPARE(rig.find<QAction>(QStringLiteral("mnUniverseToggle4"))->isChecked(), !advanced);
    QCOMPARE(rig.dm().OutputUniverses().Items(3).Selected, !advanced);
}

void TestMainOutput::uncheckedUniverseStopsGettingFrames()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.FrameRepeatEnabled = false;
        // Universes 1 and 2, so the first change sends one data packet to each, in that order.
        settings.E131Universes.SetBasicEnd(2);
    });
    outputCommand(rig)->trigger();
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(1);
    QList<int> universes;
    for (const QByteArray& packet : e131DataPackets(receiver.receiveAll()))
        universes << e131Universe(packet);
    QCOMPARE(universes, (QList<int>{1, 2}));

    // A later slider change must send data only to universe 1.
    rig.find<QAction>(QStringLiteral("mnUniverseToggle2"))->trigger(); // unchecks it
    rig.find<QSlider>(QStringLiteral("slRed"))->setValue(2);
    universes.clear();
    const QList<QByteArray> packets = receiver.receiveAll();
    const QList<QByteArray> data = e131DataPackets(packets);
    for (const QByteArray& packet : data)
        universes << e131Universe(packet);
    QCOMPARE(universes, QList<int>{1});
    // Universe 2 is ended at once, so its receivers let go of this source rather than hold the last levels.
    QCOMPARE(packets.size() - data.size(), 3);
    for (const QByteArray& packet : packets)
        QVERIFY(data.contains(packet) || e131Universe(packet) == 2);
    // Output is switched off before the rig goes out of scope.
    outputCommand(rig)->trigger();
}

// Generates a main that creates the QApplication and runs every private slot; the moc include is
// needed because the Q_OBJECT class is defined in this file.
QTEST_MAIN(TestMainOutput)
#include "test_main_output.moc"
