/*
 * Tests the Faders page of the main window, which holds levels for all 512 channels and shows a
 * window of twelve of them starting at the edFaderStart value. Most tests begin with
 * fadersOnTheWire, which sends E1.31 to a local UDP receiver, shows the page and drains the frames
 * that are already waiting, so the next frame received belongs to the action under test. Results
 * are checked three ways: the bytes of a received packet, the engine's live slots and the values
 * of the twelve edits and bars. The keypad tests also check the message shown and whatever text
 * stays in the field.
 */
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

// The Faders page: the window of twelve channels, what an edit, a bar and a toggle write, all on and all
// off, and the keyboard.
class TestMainFaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWindowFollowsTheStart();
    void anEditWritesOneSlotABarTheWholeFrame();
    void toggles_data();
    void toggles();
    void allFadersOnAndOff();
    void allOffWhenAlreadyOffRequestsNothing();
    void allOffSendsWhenOnlyChannelsOutOfViewWereOn();
    void savedStartIsShownInRangeAndStoredBack_data();
    void savedStartIsShownInRangeAndStoredBack();
    void keyboardAndScreenReader();
    void channelKeypad_data();
    void channelKeypad();
    void ctrlKTypesIntoTheKeypadFromAnyPage();
};

namespace {
// k is the fader's place on the page, from 1 to 12, not the channel it currently shows.
QSpinBox* faderEdit(MainWindowRig& rig, int k)
{
    return rig.find<QSpinBox>(QStringLiteral("edFader%1").arg(k));
}

QSlider* faderBar(MainWindowRig& rig, int k)
{
    return rig.find<QSlider>(QStringLiteral("slFader%1").arg(k));
}

// Channels count from 1, so channel 1 is byte 0. The cast through uint8_t makes a level such as
// 200, stored as the char -56, read back as 200 rather than a negative number.
int slot(const QByteArray& slots, int channel)
{
    return static_cast<std::uint8_t>(slots[channel - 1]);
}

// Builds a window that is already sending the Faders page's frame, or stops the whole run if it
// cannot.
std::unique_ptr<MainWindowRig> fadersOnTheWire(UdpReceiver& receiver)
{
    auto rig = std::make_unique<MainWindowRig>([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        // Repeats are off, so frames come only when something asks for one; the tests that expect
        // no frame depend on this.
        settings.FrameRepeatEnabled = false;
    });
    rig->find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    // Index 1 is the Faders page; the check below confirms it through the active source.
    rig->find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    // qFatal stops every test, not just this one, because the helper returns a rig and cannot
    // report a failed check.
    if (rig->window().ActiveSource() != TLevelSource::lsFaders || !receiver.receive())
        qFatal("the Faders page did not put its frame out");
    receiver.receiveAll(100); // the page change may request its frame twice
    return rig;
}

// Reads the dynamic property that marks the snapshot list as the active source. An unset property
// converts to false.
bool snapshotHighlighted(MainWindowRig& rig)
{
    return rig.find<QFrame>(QStringLiteral("tbcSnapshotList"))->property("activeSource").toBool();
}
} // namespace

// At a start of 10, fader k shows channel 9 + k. Fader 3 is channel 12 and fader 12 is channel 21.
void TestMainFaders::theWindowFollowsTheStart()
{
    UdpReceiver receiver;
    const auto rig = fadersOnTheWire(receiver);
    auto* start = rig->find<QSpinBox>(QStringLiteral("edFaderStart"));
    start->setValue(10);
    QCOMPARE(rig->settings().FadersStart(), 10);
    QCOMPARE(rig->find<QLabel>(QStringLiteral("lbFader1"))->text(), QStringLiteral("10"));
    QCOMPARE(rig->find<QLabel>(QStringLiteral("lbFader12"))->text(), QStringLiteral("21"));
    QCOMPARE(faderEdit(*rig, 3)->accessibleName(), QStringLiteral("Fader 3, channel 12"));

    faderEdit(*rig, 3)->setValue(200);
    auto packet = receiver.receive();
    QVERIFY(packet);
    QCOMPARE(slot(e131Slots(*packet), 12), 200);
    QCOMPARE(faderBar(*rig, 3)->value(), 200);

    // At a start of 11, channel 12 moves under fader 2, so its 200 moves with it and fader 3 shows
    // channel 13, which is still 0.
    start->setValue(11);
    QCOMPARE(faderEdit(*rig, 2)->value(), 200);
    QCOMPARE(faderBar(*rig, 2)->value(), 200);
    QCOMPARE(faderEdit(*rig, 3)->value(), 0);
    QCOMPARE(faderBar(*rig, 2)->accessibleName(), QStringLiteral("Fader 2, channel 12 level"));
    start->setValue(10);
    QCOMPARE(faderEdit(*rig, 3)->value(), 200); // the levels stay with their channels

    // 600 is clamped to 501, the highest start that keeps all twelve faders on real channels: 501
    // + 11 = 512.
    start->setValue(600);
    QCOMPARE(start->value(), 501);
    QCOMPARE(rig->find<QLabel>(QStringLiteral("lbFader12"))->text(), QStringLiteral("512"));
    faderBar(*rig, 12)->setValue(7);
    // The frames are only drained here; the level is read from the engine's live slots instead.
    receiver.receiveAll(100);
    QCOMPARE(slot(liveSlots(rig->dm()), 512), 7);
}

// The snapshot sets every channel to 50, so what the faders overwrite can be told apart from what
// the snapshot left in place.
void TestMainFaders::anEditWritesOneSlotABarTheWholeFrame()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.FrameRepeatEnabled = false;
        TDMXSnapshot snapshot{QStringLiteral("Fifty"), {}};
        snapshot.Values.fill(50);
        settings.Snapshots.Add(snapshot);
    });
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    rig.find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    // A snapshot picked while the page is shown drives the frame.
    auto* snapshots = rig.find<QComboBox>(QStringLiteral("cbSnapshots"));
    // Down in the combo box picks the first snapshot, and the snapshot becomes the source.
    QTest::keyClick(snapshots, Qt::Key_Down);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsSnapshot);
    receiver.receiveAll(100);

    faderEdit(rig, 1)->setValue(9);
    auto packet = receiver.receive();
    QVERIFY(packet);
    // An edit changes only its own slot. Channel 1 becomes 9 and the other 511 slots keep the
    // snapshot's 50.
    QByteArray expected(kDMXSlots, char(50));
    expected[0] = char(9);
    QCOMPARE(e131Slots(*packet), expected);

    faderBar(rig, 2)->setValue(7);
    packet = receiver.receive();
    QVERIFY(packet);
    // A bar sends the faders' whole frame, so the snapshot's 50s drop to 0 and only channels 1 and
    // 2, at 9 and 7, remain.
    expected.fill('\0');
    expected[0] = char(9);
    expected[1] = char(7);
    QCOMPARE(e131Slots(*packet), expected);
    QCOMPARE(faderEdit(rig, 2)->value(), 7);
    // After both writes, the snapshot is still the highlighted source.
    QVERIFY(snapshotHighlighted(rig));
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsSnapshot);
}

// The rows straddle the point where a toggle changes behaviour: 127 and below go to full, 128 and
// above go to 0.
void TestMainFaders::toggles_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("127 turns full") << 127 << 255;
    QTest::newRow("128 turns off") << 128 << 0;
    QTest::newRow("0 turns full") << 0 << 255;
    QTest::newRow("255 turns off") << 255 << 0;
}

void TestMainFaders::toggles()
{
    QFETCH(int, before);
    QFETCH(int, after);

    UdpReceiver receiver;
    const auto rig = fadersOnTheWire(receiver);
    faderEdit(*rig, 5)->setValue(before);
    receiver.receiveAll(100);
    QTest::mouseClick(rig->find<QPushButton>(QStringLiteral("btToggle5")), Qt::LeftButton);
    QCOMPARE(faderEdit(*rig, 5)->value(), after);
    QCOMPARE(faderBar(*rig, 5)->value(), after);
    const auto packet = receiver.receive();
    QVERIFY(packet);
    QCOMPARE(slot(e131Slots(*packet), 5), after);
}

void TestMainFaders::allFadersOnAndOff()
{
    UdpReceiver receiver;
    const auto rig = fadersOnTheWire(receiver);
    faderEdit(*rig, 4)->setValue(30);
    receiver.receiveAll(100);

    QTest::mouseClick(rig->find<QPushButton>(QStringLiteral("btAllFadersOn")), Qt::LeftButton);
    QList<QByteArray> frames = receiver.receiveAll();
    QVERIFY(!frames.isEmpty());
    QCOMPARE(e131Slots(frames.last()), QByteArray(kDMXSlots, char(255)));
    // After all on, each of the twelve edits and bars shows 255 as well as the frame.
    for (int k = 1; k <= 12; ++k) {
        QCOMPARE(faderBar(*rig, k)->value(), 255);
        QCOMPARE(faderEdit(*rig, k)->value(), 255);
    }
    // All 512 channels, not only the twelve shown.
    rig->find<QSpinBox>(QStringLiteral("edFaderStart"))->setValue(300);
    // At a start of 300, fader 12 shows channel 311, which is still at 255.
    QCOMPARE(faderEdit(*rig, 12)->value(), 255);

    QTest::mouseClick(rig->find<QPushButton>(QStringLiteral("btAllFadersOff")), Qt::LeftButton);
    frames = receiver.receiveAll();
    QVERIFY(!frames.isEmpty());
    QCOMPARE(e131Slots(frames.last()), QByteArray(kDMXSlots, '\0'));
    QCOMPARE(faderEdit(*rig, 1)->value(), 0);
}

void TestMainFaders::allOffWhenAlreadyOffRequestsNothing()
{
    UdpReceiver receiver;
    const auto rig = fadersOnTheWire(receiver);
    QTest::mouseClick(rig->find<QPushButton>(QStringLiteral("btAllFadersOff")), Qt::LeftButton);
    QVERIFY2(!receiveWhileRunning(receiver, 300), "all off sent a frame although nothing changed");
    // The engine's live levels confirm that all channels are still 0.
    QCOMPARE(liveSlots(rig->dm()), QByteArray(kDMXSlots, '\0'));
}

void TestMainFaders::allOffSendsWhenOnlyChannelsOutOfViewWereOn()
{
    UdpReceiver receiver;
    const auto rig = fadersOnTheWire(receiver);
    // With a start of 100, bar 1 is channel 100. Moving back to a start of 1 puts that channel out
    // of view.
    rig->find<QSpinBox>(QStringLiteral("edFaderStart"))->setValue(100);
    faderBar(*rig, 1)->setValue(222); // channel 100
    rig->find<QSpinBox>(QStringLiteral("edFaderStart"))->setValue(1);
    receiver.receiveAll(100);
    QCOMPARE(slot(liveSlots(rig->dm()), 100), 222);

    // The twelve bars shown are at 0 already, so none moves; the frame must still go out.
    QTest::mouseClick(rig->find<QPushButton>(QStringLiteral("btAllFadersOff")), Qt::LeftButton);
    const auto packet = receiveWhileRunning(receiver);
    QVERIFY2(packet, "the lights kept channel 100 on after all faders went off");
    QCOMPARE(e131Slots(*packet), QByteArray(kDMXSlots, '\0'));
}

// The saved text is clamped into the start's range of 1 to 501. Text that is not a number shows 1.
void TestMainFaders::savedStartIsShownInRangeAndStoredBack_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("start");
    QTest::newRow("as saved") << QStringLiteral("37") << 37;
    QTest::newRow("0 shows 1") << QStringLiteral("0") << 1;
    QTest::newRow("past the highest shows 501") << QStringLiteral("999") << 501;
    QTest::newRow("not a number shows 1") << QStringLiteral("twelve") << 1;
}

void TestMainFaders::savedStartIsShownInRangeAndStoredBack()
{
    QFETCH(QString, saved);
    QFETCH(int, start);

    // The settings file goes into a folder under a temporary home, which is then passed to the
    // rig, so the test never touches the real user's settings.
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Tarnwick/Orvel_Tester"));
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/settings.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("<Settings><General><FadersStart>%1</FadersStart></General></Settings>").arg(saved).toUtf8());
    file.close();
    {
        // The rig is destroyed at the closing brace, before the file is read back. close() returns
        // true only if the window accepted closing.
        MainWindowRig rig({}, home.path());
        QCOMPARE(rig.find<QSpinBox>(QStringLiteral("edFaderStart"))->value(), start);
        QCOMPARE(rig.find<QLabel>(QStringLiteral("lbFader1"))->text(), QString::number(start));
        QCOMPARE(rig.find<QLabel>(QStringLiteral("lbFader12"))->text(), QString::number(start + 11));
        QVERIFY(rig.window().close());
    }
    // Reading the file again shows that the value written back is the clamped one; for example,
    // 999 is stored as 501.
    TSettings stored;
    stored.FileName = file.fileName();
    QVERIFY(stored.LoadFromFile());
    QCOMPARE(stored.FadersStart(), start);
}

void TestMainFaders::keyboardAndScreenReader()
{
    MainWindowRig rig;
    auto* pages = rig.find<QTabWidget>(QStringLiteral("PageControl"));
    pages->setCurrentIndex(1);
    // The Tab order is walked from fader 1's edit. Each listed control must be reachable in that
    // chain and must have a screen reader name.
    const QList<QWidget*> chain = tabChain(faderEdit(rig, 1));
    QStringList controls{QStringLiteral("edFaderStart"), QStringLiteral("btAllFadersOn"),
                         QStringLiteral("btAllFadersOff"), QStringLiteral("edChannelKeypad")};
    for (int k = 1; k <= 12; ++k)
        controls << QStringLiteral("edFader%1").arg(k) << QStringLiteral("slFader%1").arg(k)
                 << QStringLiteral("btToggle%1").arg(k);
    for (const QString& name : controls) {
        auto* control = rig.find<QWidget>(name);
        QVERIFY2(chain.contains(control), qPrintable(name + QStringLiteral(" is not reached with Tab")));
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(name));
    }
    QCOMPARE(rig.find<QPushButton>(QStringLiteral("btToggle7"))->accessibleName(),
             QStringLiteral("TGL fader 7, channel 7"));
    QCOMPARE(rig.find<QLabel>(QStringLiteral("lbFader7"))->buddy(), faderEdit(rig, 7));
    QVERIFY(rig.find<QLabel>(QStringLiteral("lbFader7"))->font().bold());

    // A page step of the start moves the window by twelve channels.
    auto* start = rig.find<QSpinBox>(QStringLiteral("edFaderStart"));
    // Each page step moves the start by twelve channels: 1, then 13, then 25, then back to 13.
    QTest::keyClick(start, Qt::Key_PageUp);
    QCOMPARE(start->value(), 13);
    QTest::keyClick(start, Qt::Key_PageUp);
    QCOMPARE(start->value(), 25);
    QTest::keyClick(start, Qt::Key_PageDown);
    QCOMPARE(start->value(), 13);
    QCOMPARE(rig.find<QLabel>(QStringLiteral("lbFader1"))->text(), QStringLiteral("13"));

    // Up on a fader's bar raises its channel; Space on its toggle turns it full.
    QTest::keyClick(faderBar(rig, 2), Qt::Key_Up);
    QCOMPARE(faderEdit(rig, 2)->value(), 1);
    QCOMPARE(slot(liveSlots(rig.dm()), 14), 1);
    QTest::keyClick(rig.find<QPushButton>(QStringLiteral("btToggle3")), Qt::Key_Space);
    QCOMPARE(slot(liveSlots(rig.dm()), 15), 255);
}

// Runs of channels {first, last, level}; every channel outside them is at 0.
using LevelRuns = QList<QList<int>>;

// Each row runs its commands in order. The row then gives the expected levels as runs, the
// message, the text left in the field and the part of it that is selected.
void TestMainFaders::channelKeypad_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<LevelRuns>("levels");
    QTest::addColumn<QString>("message");
    // What stays in the field and which part of it is marked: a faulty command is left to be mended.
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("marked");

    // 50 percent of 255 comes out as 128.
    QTest::newRow("a range at a percentage")
        << strings({"1 thru 10 @ 50"}) << LevelRuns{{1, 10, 128}} << QStringLiteral("Last command: 1 thru 10 @ 50")
        << QString() << QString();
    QTest::newRow("a list at full") << strings({"1 + 5 + 9 @ full"}) << LevelRuns{{1, 1, 255}, {5, 5, 255}, {9, 9, 255}}
                                    << QStringLiteral("Last command: 1 + 5 + 9 @ full") << QString() << QString();
    QTest::newRow("part of a range taken out again")
        << strings({"1 thru 30 @ full", "20 thru 30 @ 0"}) << LevelRuns{{1, 19, 255}}
        << QStringLiteral("Last command: 20 thru 30 @ 0") << QString() << QString();
    QTest::newRow("@ alone sets the last selection") << strings({"3 thru 4", "@ 100"}) << LevelRuns{{3, 4, 255}}
                                                     << QStringLiteral("Last command: @ 100") << QString() << QString();
    // d128 sets a raw value, and out then sets channel 8 back to 0.
    QTest::newRow("a raw value and out") << strings({"7 thru 8 @ d128", "8 @ out"}) << LevelRuns{{7, 7, 128}}
                                         << QStringLiteral("Last command: 8 @ out") << QString() << QString();
    QTest::newRow("channels off the page")
        << strings({"12 thru 14 @ full"}) << LevelRuns{{12, 14, 255}}
        << QStringLiteral("Last command: 12 thru 14 @ full") << QString() << QString();
    // The faulty second command leaves the first command's levels in place. The 600 starts at
    // character 8 of the command: 1, a space, then thru on characters 3 to 6, then a space.
    QTest::newRow("a channel past 512 changes nothing")
        << strings({"1 thru 10 @ 50", "1 thru 600 @ full"}) << LevelRuns{{1, 10, 128}}
        << QStringLiteral("At character 8: Channels run from 1 to 512.") << QStringLiteral("1 thru 600 @ full")
        << QStringLiteral("600");
    QTest::newRow("a missing level is placed at the end")
        << strings({"5 @"}) << LevelRuns{}
        << QStringLiteral("At the end: A level belongs here: a percentage, d and a value from 0 to 255, full or out.")
        << QStringLiteral("5 @") << QString();
    QTest::newRow("@ before any selection") << strings({"@ 50"}) << LevelRuns{}
                                            << QStringLiteral("At character 1: No channels are selected yet: type "
                                                              "them before @.")
                                            << QStringLiteral("@ 50") << QStringLiteral("@");
    // 150 begins at character 12 of "1 thru 3 @ 150", and it alone is selected so that it can be
    // retyped.
    QTest::newRow("a percentage above 100 after a good command")
        << strings({"2 @ full", "1 thru 3 @ 150"}) << LevelRuns{{2, 2, 255}}
        << QStringLiteral("At character 12: A percentage runs from 0 to 100.") << QStringLiteral("1 thru 3 @ 150")
        << QStringLiteral("150");
    QTest::newRow("an unknown word") << strings({"1 thru 4 @ half"}) << LevelRuns{}
                                     << QStringLiteral("At character 12: Unknown word: the keypad knows thru, at, "
                                                       "full, out and d.")
                                     << QStringLiteral("1 thru 4 @ half") << QStringLiteral("half");
}

void TestMainFaders::channelKeypad()
{
    QFETCH(QStringList, commands);
    QFETCH(LevelRuns, levels);
    QFETCH(QString, message);
    QFETCH(QString, left);
    QFETCH(QString, marked);

    UdpReceiver receiver;
    const auto rig = fadersOnTheWire(receiver);
    auto* keypad = rig->find<QLineEdit>(QStringLiteral("edChannelKeypad"));
    // Each run overwrites last - first + 1 bytes starting at first - 1. For example, {12, 14, 255}
    // sets bytes 11 to 13.
    QByteArray expected(kDMXSlots, '\0');
    for (const QList<int>& run : levels)
        expected.replace(run[0] - 1, run[1] - run[0] + 1, QByteArray(run[1] - run[0] + 1, char(run[2])));

    for (const QString& command : commands) {
        keypad->setText(command);
        QTest::keyClick(keypad, Qt::Key_Return);
    }
    QCOMPARE(liveSlots(rig->dm()), expected);
    QCOMPARE(rig->find<QLabel>(QStringLiteral("lbChannelKeypadMessage"))->text(), message);
    QCOMPARE(keypad->accessibleDescription(), message);
    QCOMPARE(keypad->text(), left);
    QCOMPARE(keypad->selectedText(), marked);
    // The twelve faders show the channels of the page.
    for (int k = 1; k <= 12; ++k) {
        // At a start of 1, fader k shows channel k, so it must match slot k of the expected frame.
        QCOMPARE(faderEdit(*rig, k)->value(), slot(expected, k));
        QCOMPARE(faderBar(*rig, k)->value(), slot(expected, k));
    }
    // Each command went out whole, in one frame: the last frame seen is the final one.
    const QList<QByteArray> frames = receiver.receiveAll(300);
    // Expected is all zero only in rows where no command changed anything, so those rows must send
    // no frame at all.
    if (expected != QByteArray(kDMXSlots, '\0')) {
        QVERIFY(!frames.isEmpty());
        QCOMPARE(e131Slots(frames.last()), expected);
    } else {
        QVERIFY2(frames.isEmpty(), "a command that changed nothing sent a frame");
    }
    // The levels stay with the faders' channels when the page moves.
    rig->find<QSpinBox>(QStringLiteral("edFaderStart"))->setValue(10);
    // At a start of 10, fader 4 shows channel 13.
    QCOMPARE(faderEdit(*rig, 4)->value(), slot(expected, 13));
}

void TestMainFaders::ctrlKTypesIntoTheKeypadFromAnyPage()
{
    UdpReceiver receiver;
    MainWindowRig rig([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        settings.FrameRepeatEnabled = false;
    });
    rig.find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    // The window is made active and the Red slider on page 0 is given focus, so Ctrl+K starts from
    // another page and a widget that is not the keypad.
    rig.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.window()));
    auto* pages = rig.find<QTabWidget>(QStringLiteral("PageControl"));
    pages->setCurrentIndex(0);
    rig.find<QSlider>(QStringLiteral("slRed"))->setFocus();
    receiver.receiveAll(100);

    // Ctrl+K must show the Faders page, focus the keypad and make the faders the source.
    QTest::keySequence(rig.window().focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_K));
    auto* keypad = rig.find<QLineEdit>(QStringLiteral("edChannelKeypad"));
    QCOMPARE(pages->currentWidget(), rig.find<QWidget>(QStringLiteral("tsFaders")));
    QCOMPARE(QApplication::focusWidget(), keypad);
    QCOMPARE(rig.window().ActiveSource(), TLevelSource::lsFaders);
    QTest::keyClicks(keypad, QStringLiteral("2 thru 3 @ full"));
    // Enter is accepted as well as the Return key used in channelKeypad.
    QTest::keyClick(keypad, Qt::Key_Enter);
    const QList<QByteArray> frames = receiver.receiveAll(300);
    QVERIFY(!frames.isEmpty());
    QByteArray expected(kDMXSlots, '\0');
    // Channels 2 and 3 are bytes 1 and 2.
    expected[1] = char(255);
    expected[2] = char(255);
    QCOMPARE(e131Slots(frames.last()), expected);
    QCOMPARE(faderBar(rig, 3)->value(), 255);
    // A command that succeeds clears the field.
    QVERIFY(keypad->text().isEmpty());
    // Typed again, the same key takes the whole command for a new one.
    keypad->setText(QStringLiteral("1 @ 5"));
    // This goes back to page 0 with text still in the keypad, so the second Ctrl+K also has to
    // change the page.
    pages->setCurrentIndex(0);
    QTest::keySequence(rig.window().focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_K));
    QCOMPARE(keypad->selectedText(), QStringLiteral("1 @ 5"));
}

QTEST_MAIN(TestMainFaders)
#include "test_main_faders.moc"
