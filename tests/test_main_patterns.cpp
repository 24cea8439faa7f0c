/*
 * Tests the main window's Patterns page by driving its widgets and commands through a
 * MainWindowRig and catching, with a UdpReceiver, the E1.31 packets the window sends on loopback.
 * Every wire test starts from patternsOnTheWire, which turns output on, shows the page and drains
 * the first frames, so identify is the active source and the socket is quiet. The identify test
 * checks both the live slots and the last frame sent against the address pattern. The effect tests
 * check that sent frames match frames worked out with fillEffect, and which level source each
 * widget edit selects. The settings test loads effect values, edits one, closes the window and
 * reads the stored file back.
 */
#include "model/effects.h"
#include "model/identify_patterns.h"
#include "tests/support/main_window_rig.h"
#include "tests/support/udp_receiver.h"

#include <QAction>
#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>

#include <chrono>

// The Patterns page: identify by address and the running effect, on the wire, with their commands' states
// and the effect's settings kept.
class TestMainPatterns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newSourcesKeepTheOldOrdinals();
    void identifySendsEveryAddress();
    void everyEffectFrameIsTheWaveAtSomeMoment_data();
    void everyEffectFrameIsTheWaveAtSomeMoment();
    void theEffectStaysWhereItStopped();
    void theEffectIsKeptInTheSettings();
};

namespace {
// Builds a window whose E1.31 output goes to the receiver's loopback port, turns output on and
// shows the Patterns page. If no first frame arrives, qFatal ends the whole run. Otherwise 100 ms
// of frames are drained, so later receives only see frames caused by the test's own changes.
std::unique_ptr<MainWindowRig> patternsOnTheWire(UdpReceiver& receiver)
{
    auto rig = std::make_unique<MainWindowRig>([&](TSettings& settings) {
        useLoopbackE131(settings, receiver.port());
        // With repeat off, the stopped-effect check below can expect silence on the socket.
        settings.FrameRepeatEnabled = false;
        settings.SetChaseDelay(30); // the chaser's period then leaves the step to the rate cap
    });
    rig->find<QAction>(QStringLiteral("actOutputEnabled"))->trigger();
    auto* pages = rig->find<QTabWidget>(QStringLiteral("PageControl"));
    pages->setCurrentWidget(rig->find<QWidget>(QStringLiteral("tsPatterns")));
    if (!receiver.receive())
        qFatal("the Patterns page did not put its frame out");
    receiver.receiveAll(100);
    return rig;
}

// Skips element 0 of the array and takes the next kDMXSlots bytes, so the bytes line up with what
// e131Slots gives for a packet, as the set lookups need.
QByteArray slotsOf(const TDMXArray& levels)
{
    return QByteArray(reinterpret_cast<const char*>(levels.data() + 1), kDMXSlots);
}
} // namespace

// Adding a source before these would shift their numbers and fail here.
void TestMainPatterns::newSourcesKeepTheOldOrdinals()
{
    // Stored and compared by number: the sources before them keep theirs.
    QCOMPARE(static_cast<int>(TLevelSource::lsAddressSetter), 6);
    QCOMPARE(static_cast<int>(TLevelSource::lsIdentify), 7);
    QCOMPARE(static_cast<int>(TLevelSource::lsEffect), 8);
}

void TestMainPatterns::identifySendsEveryAddress()
{
    UdpReceiver receiver;
    const auto rig = patternsOnTheWire(receiver);
    QCOMPARE(rig->window().ActiveSource(), TLevelSource::lsIdentify);
    auto* identify = rig->find<QAction>(QStringLiteral("actIdentify"));
    // The command is disabled while its own source is active.
    QVERIFY(!identify->isEnabled());
    // Each slot carries its own number modulo 256: slot 1 is 1, slot 255 is 255, slot 256 wraps to
    // 0 and slot 257 is 1, which the last two checks read at indexes 255 and 256.
    QByteArray expected(kDMXSlots, '\0');
    for (int slot = 1; slot <= kDMXSlots; ++slot)
        expected[slot - 1] = char(slot % 256);
    QCOMPARE(liveSlots(rig->dm()), expected);

    // Another source and back by the command, as the keyboard does.
    rig->find<QSpinBox>(QStringLiteral("edEffectLevel"))->setValue(9);
    QCOMPARE(rig->window().ActiveSource(), TLevelSource::lsEffect);
    QVERIFY(identify->isEnabled());
    // Drained so that the frames collected after the trigger all come from after the switch back.
    receiver.receiveAll(100);
    identify->trigger();
    QCOMPARE(rig->window().ActiveSource(), TLevelSource::lsIdentify);
    const QList<QByteArray> frames = receiver.receiveAll(300);
    QVERIFY(!frames.isEmpty());
    // The last of 300 ms of frames is the state after the switch, whatever was in flight before
    // it.
    const QByteArray sent = e131Slots(frames.last());
    QCOMPARE(sent, expected);
    QCOMPARE(int(std::uint8_t(sent[255])), 0);
    QCOMPARE(int(std::uint8_t(sent[256])), 1);
}

void TestMainPatterns::everyEffectFrameIsTheWaveAtSomeMoment_data()
{
    // The shape goes in as an int because it is also the combo row index, and the test relies on
    // row and enum value being equal.
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("spread");
    QTest::newRow("ramp up, all together") << int(TEffectShape::esRampUp) << 0;
    QTest::newRow("sine, one period over the range") << int(TEffectShape::esSine) << 100;
    QTest::newRow("triangle, half a period over the range") << int(TEffectShape::esTriangle) << 50;
}

void TestMainPatterns::everyEffectFrameIsTheWaveAtSomeMoment()
{
    QFETCH(int, shape);
    QFETCH(int, spread);

    UdpReceiver receiver;
    const auto rig = patternsOnTheWire(receiver);
    // The row chosen from code raises no change; the edits after it take it along.
    rig->find<QComboBox>(QStringLiteral("edEffectShape"))->setCurrentIndex(shape);
    // Period and level match the TEffect built below, so the computed moments are the same wave.
    rig->find<QSpinBox>(QStringLiteral("edEffectPeriod"))->setValue(1000);
    rig->find<QSpinBox>(QStringLiteral("edEffectSpread"))->setValue(spread);
    rig->find<QSpinBox>(QStringLiteral("edEffectLevel"))->setValue(200);
    auto* start = rig->find<QAction>(QStringLiteral("actEffectStart"));
    auto* stop = rig->find<QAction>(QStringLiteral("actEffectStop"));
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());
    // Drains the frames of the edits, so that none of them is counted as an effect frame.
    receiver.receiveAll(100);

    start->trigger();
    QCOMPARE(rig->window().ActiveSource(), TLevelSource::lsEffect);
    QVERIFY(!start->isEnabled());
    QVERIFY(stop->isEnabled());
    QList<QByteArray> frames;
    // Eight frames leave room for the wave to move between them while the effect runs.
    while (frames.size() < 8) {
        const auto packet = receiveWhileRunning(receiver);
        QVERIFY2(packet, "the running effect stopped sending");
        frames << e131Slots(*packet);
    }
    stop->trigger();
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());

    // The wave at every millisecond of its period: each frame sent must be one of them.
    TEffect effect{static_cast<TEffectShape>(shape), std::chrono::milliseconds{1000}, spread, 200};
    QSet<QByteArray> moments;
    for (int ms = 0; ms < 1000; ++ms) {
        TDMXArray levels{};
        fillEffect(levels, {1, kDMXSlots}, effect, std::chrono::milliseconds{ms});
        moments.insert(slotsOf(levels));
    }
    QSet<QByteArray> distinct;
    for (const QByteArray& frame : frames) {
        QVERIFY2(moments.contains(frame), "a frame is no moment of the wave");
        distinct.insert(frame);
    }
    // Without this, a wave frozen at one moment would pass the check above.
    QVERIFY2(distinct.size() > 1, "the wave did not move");

    // Stopped, it sends nothing more.
    receiver.receiveAll(100);
    // After a drain, no packet may come within 300 ms of the stop.
    QVERIFY(!receiveWhileRunning(receiver, 300));
}

// The effect runs for about 150 ms and is stopped, and the live slots are kept at that point.
void TestMainPatterns::theEffectStaysWhereItStopped()
{
    UdpReceiver receiver;
    const auto rig = patternsOnTheWire(receiver);
    rig->find<QSpinBox>(QStringLiteral("edEffectPeriod"))->setValue(1000);
    rig->find<QAction>(QStringLiteral("actEffectStart"))->trigger();
    QTest::qWait(150);
    rig->find<QAction>(QStringLiteral("actEffectStop"))->trigger();
    receiver.receiveAll(100);
    const QByteArray stopped = liveSlots(rig->dm());

    // Away to identify and back: the stopped wave comes back as it stood.
    rig->find<QAction>(QStringLiteral("actIdentify"))->trigger();
    QTest::qWait(100);
    rig->find<QSpinBox>(QStringLiteral("edEffectLevel"))->setValue(255); // unchanged: selects nothing
    QCOMPARE(rig->window().ActiveSource(), TLevelSource::lsIdentify);
    // Going from 255 to 254 and back selects the effect and ends at the level the snapshot was
    // taken at, so any difference can only come from the wave's position.
    rig->find<QSpinBox>(QStringLiteral("edEffectLevel"))->setValue(254);
    QCOMPARE(rig->window().ActiveSource(), TLevelSource::lsEffect);
    rig->find<QSpinBox>(QStringLiteral("edEffectLevel"))->setValue(255);
    QCOMPARE(liveSlots(rig->dm()), stopped);
}

void TestMainPatterns::theEffectIsKeptInTheSettings()
{
    // The temporary directory is the rig's home, so the settings file is written there and read
    // back below.
    QTemporaryDir home;
    {
        MainWindowRig rig(
            [](TSettings& settings) {
                settings.Patterns.SetEffectShape(TEffectShape::esRampDown);
                settings.Patterns.SetEffectPeriod(4500);
                settings.Patterns.SetEffectSpread(25);
                settings.Patterns.SetEffectLevel(77);
            },
            home.path());
        QCOMPARE(rig.find<QComboBox>(QStringLiteral("edEffectShape"))->currentText(), QStringLiteral("Ramp down"));
        QCOMPARE(rig.find<QSpinBox>(QStringLiteral("edEffectPeriod"))->value(), 4500);
        QCOMPARE(rig.find<QSpinBox>(QStringLiteral("edEffectSpread"))->value(), 25);
        QCOMPARE(rig.find<QSpinBox>(QStringLiteral("edEffectLevel"))->value(), 77);
        // Loading selected nothing: the first page's source still drives the frame.
        QVERIFY(rig.window().ActiveSource() != TLevelSource::lsEffect);
        // One edit after loading, to show that edits are saved and not only the loaded values.
        rig.find<QSpinBox>(QStringLiteral("edEffectSpread"))->setValue(60);
        // Closing the window is what writes the file read below, so the close must succeed.
        QVERIFY(rig.window().close());
    }
    TSettings stored;
    stored.FileName = home.filePath(QStringLiteral("Tarnwick/Orvel_Tester/settings.xml"));
    QVERIFY(stored.LoadFromFile());
    QCOMPARE(stored.Patterns.EffectShape(), TEffectShape::esRampDown);
    QCOMPARE(stored.Patterns.EffectPeriod(), 4500);
    // Only the spread was edited: the other three values come back as they were loaded.
    QCOMPARE(stored.Patterns.EffectSpread(), 60);
    QCOMPARE(stored.Patterns.EffectLevel(), 77);
}

QTEST_MAIN(TestMainPatterns)
#include "test_main_patterns.moc"
