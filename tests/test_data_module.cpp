#include "engine/data_module.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_dongle.h"
#include "tests/support/udp_receiver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {
// Offsets the engine tests read back; the packet tests pin down every other byte.
constexpr qsizetype kE131Sequence = 111;
constexpr qsizetype kE131Options = 112;
constexpr qsizetype kE131Universe = 113;
constexpr qsizetype kE131StartCode = 125;
constexpr qsizetype kDDPFlags = 0;
constexpr qsizetype kDDPSequence = 1;
constexpr qsizetype kDDPOffset = 4;
constexpr qsizetype kDDPData = 10;
constexpr qsizetype kArtnetData = 18;
// How much earlier than asked a precise timer may fire: it keeps milliseconds, rounded.
constexpr qint64 kTimerSlackMs = 5;

// A universe discovery listing rather than a data packet: its root layer carries the extended vector.
bool isListing(const QByteArray& packet)
{
    constexpr qsizetype kRootVector = 18;
    return packet.size() > kE131Universe && u32At(packet, kRootVector) == 8;
}

bool terminating(const QByteArray& packet)
{
    return (byteAt(packet, kE131Options) & 0x40) != 0;
}

// The data packets among `packets`, and (in `terminating`) the packets that end a universe's stream.
QList<QByteArray> dataPackets(const QList<QByteArray>& packets, QList<QByteArray>* ending = nullptr)
{
    QList<QByteArray> data;
    for (const QByteArray& packet : packets) {
        if (!terminating(packet))
            data << packet;
        else if (ending)
            *ending << packet;
    }
    return data;
}

// Waits for a datagram while the event loop runs, so timer-driven frames can happen meanwhile.
std::optional<QByteArray> receiveWithEvents(UdpReceiver& receiver, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (auto datagram = receiver.receive(0))
            return datagram;
        QTest::qWait(5);
    }
    return std::nullopt;
}

// A data module with defaults, sending unicast to this machine and without idle repeat.
struct Engine {
    explicit Engine(std::uint16_t port)
    {
        TSettings& s = dm.Settings();
        s.LoadDefaults();
        s.E131Multicast = false;
        s.E131Address = QStringLiteral("127.0.0.1");
        s.E131Port = port;
        s.DDPAddress = QStringLiteral("127.0.0.1");
        s.FrameRepeatEnabled = false;
        // Each request is a frame of its own here; the rate limit has tests of its own.
        s.SetMaxFrameRate(kNoFrameRateLimit);
        dm.SetDDPPort(port);
    }

    void universes(std::uint16_t first, std::uint16_t last)
    {
        dm.Settings().E131Universes.SetBasicStart(first);
        dm.Settings().E131Universes.SetBasicEnd(last);
        dm.RebuildOutputUniverses();
    }

    void connection(TConnectionType type)
    {
        dm.Settings().SetConnectionType(type);
        dm.ApplySettings();
    }

    // Output over a fake dongle in place of USB hardware.
    std::shared_ptr<FakeDongle> useDongle()
    {
        auto dongle = std::make_shared<FakeDongle>();
        connection(TConnectionType::ctDMX);
        dm.SetActiveDongle(dongle);
        return dongle;
    }

    // Starts a frame that stays on the wire until the dongle is released; false if it never started.
    bool holdAFrameOnTheWire(FakeDongle& dongle)
    {
        dongle.hold();
        dm.UpdateFrame();
        return dongle.waitForFrames(1);
    }

    // Output on, with E1.31's universe discovery listing that goes out first taken off the line; false when output
    // stays off or the listing does not come first.
    bool on(UdpReceiver& receiver)
    {
        if (!dm.OutputOn())
            return false;
        if (dm.Settings().ConnectionType() != TConnectionType::ctE131)
            return true;
        dm.SendFrame().WaitIdle();
        const std::optional<QByteArray> listing = receiver.receive();
        return listing && isListing(*listing);
    }

    // One frame request, returning once the frame has gone out.
    void frame()
    {
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
    }

    Tdm dm{nullptr}; // as with no driver library installed
};
} // namespace

class TestDataModule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aNewEngineStaysQuiet();
    void outputOffSendsNothing();
    void requestsCoalesce();
    void noActiveUniverseSendsNothingButItsListing();
    void universesGoOutInListOrderEachNumberedOnItsOwn();
    void aUniverseListedTwiceGoesOutOnceAFrame();
    void sequenceNumberWrapsAfter255();
    void frameLength_data();
    void frameLength();
    void startCodeGoesIntoSlotZero();
    void ddpBlocks();
    void ddpEmptyBlockRangeStillCountsAFrame();
    void ddpSequenceRunsOneToFifteen();
    void frameRateTick();
    void frameRateTickSleepsWhileOutputIsOff();
    void idleRepeat();
    void repeatDisabledWaitsForALevelChange();
    void outputOffLetsTheFrameInFlightFinish();
    void outputOffClosesTheSocket();
    void dongleFailureStopsOutputOnce();
    void badDestinationIsReportedOnce_data();
    void badDestinationIsReportedOnce();
    void ddpWithoutADeviceAddressIsRefused_data();
    void ddpWithoutADeviceAddressIsRefused();
    void closedPortIsSurvived();
    void sequenceRefreshesAreMerged();
    void levelsWrittenWhileSendingStayWhole();
    void rateLimitMergesABurst_data();
    void rateLimitMergesABurst();
    void settingsReachTheNextDatagram();
    void idleRepeatFollowsTheSettings();
    void dongleListRebuildReselectsTheRememberedDongle_data();
    void dongleListRebuildReselectsTheRememberedDongle();
    void selectDongleOnAnEmptyListKeepsTheActiveOne();
    void dongleNames_data();
    void dongleNames();
};

void TestDataModule::aNewEngineStaysQuiet()
{
    // Output is off at every start, and an idle engine wakes for nothing.
    Tdm dm{nullptr};
    QVERIFY(!dm.OutputEnabled());
    QVERIFY(!dm.FrameTimer().isActive());
    QVERIFY(!dm.tmrFPS().isActive());
    QCOMPARE(dm.OutputUniverses().ActiveCount(), 0);
}

void TestDataModule::outputOffSendsNothing()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 1);
    engine.frame();
    QVERIFY(!receiver.receive(200));
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 0);
}

void TestDataModule::requestsCoalesce()
{
    Engine engine(closedLoopbackPort());
    auto dongle = engine.useDongle();
    QVERIFY(engine.dm.OutputOn());

    QVERIFY(engine.holdAFrameOnTheWire(*dongle));
    QVERIFY(engine.dm.SendFrame().Busy());
    // Requests made while a frame is on the wire become exactly one more frame.
    for (int i = 0; i < 5; ++i)
        engine.dm.UpdateFrame();
    dongle->release();
    engine.dm.SendFrame().WaitIdle();
    QCOMPARE(dongle->frames(), 2);
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 2);
    QVERIFY(!engine.dm.SendFrame().Busy());
}

void TestDataModule::noActiveUniverseSendsNothingButItsListing()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(engine.dm.OutputUniverses().Items(i).Active());
    for (int i = 1; i <= 3; ++i)
        engine.dm.SetUniverseSelected(i, false);
    QSignalSpy status(&engine.dm, &Tdm::StatusBarRequested);
    QVERIFY(engine.on(receiver));
    engine.frame();
    QCoreApplication::processEvents();

    QVERIFY(!receiver.receive(200));
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 0);
    QCOMPARE(engine.dm.SACNSender().SequenceNumber(), std::uint8_t{0});
    QCOMPARE(status.count(), 0);
}

void TestDataModule::universesGoOutInListOrderEachNumberedOnItsOwn()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    TSettings& s = engine.dm.Settings();
    s.E131Universes.AdvancedMode = true;
    const std::uint16_t numbers[] = {300, 0, 7, 42, 9};
    const bool selected[] = {true, true, true, false, true};
    for (int i = 0; i < 5; ++i) {
        s.E131Universes.Items(i).SetNo(numbers[i]);
        s.E131Universes.Items(i).Selected = selected[i];
    }
    engine.dm.RebuildOutputUniverses();
    engine.dm.SACNSender().SetSequenceNumber(17);
    QVERIFY(engine.on(receiver));
    engine.frame();

    const QList<QByteArray> packets = receiver.receiveAll();
    QCOMPARE(packets.size(), 3);
    const std::uint16_t expected[] = {300, 7, 9};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(u16At(packets[i], kE131Universe), expected[i]);
        QCOMPARE(byteAt(packets[i], kE131Sequence), std::uint8_t{17});
    }
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 1);
    QCOMPARE(engine.dm.SACNSender().SequenceNumber(), std::uint8_t{18});
    QCOMPARE(engine.dm.LastSentSequence(), 17);

    // The universe menu takes effect from the next frame on: the universe taken out is ended with three
    // packets that carry its own numbering on, while the universes still sent go on without a gap.
    engine.dm.SetUniverseSelected(3, false);
    engine.frame();
    QList<QByteArray> ending;
    const QList<QByteArray> next = dataPackets(receiver.receiveAll(), &ending);
    QCOMPARE(next.size(), 2);
    QCOMPARE(u16At(next[0], kE131Universe), std::uint16_t{300});
    QCOMPARE(u16At(next[1], kE131Universe), std::uint16_t{9});
    for (const QByteArray& packet : next)
        QCOMPARE(byteAt(packet, kE131Sequence), std::uint8_t{18});
    QCOMPARE(ending.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(u16At(ending[i], kE131Universe), std::uint16_t{7});
        QCOMPARE(byteAt(ending[i], kE131Sequence), std::uint8_t(18 + i));
    }
    engine.frame();
    QCOMPARE(byteAt(receiver.receiveAll().at(0), kE131Sequence), std::uint8_t{19});
    QCOMPARE(engine.dm.LastSentSequence(), 19);

    // Back in the output, the universe carries on after its ending; the others are not disturbed.
    engine.dm.SetUniverseSelected(3, true);
    engine.frame();
    QList<int> universes;
    QList<int> sequences;
    for (const QByteArray& packet : receiver.receiveAll()) {
        universes << u16At(packet, kE131Universe);
        sequences << byteAt(packet, kE131Sequence);
    }
    QCOMPARE(universes, (QList<int>{300, 7, 9}));
    QCOMPARE(sequences, (QList<int>{20, 21, 20}));
    QCOMPARE(engine.dm.SACNSender().SequenceNumber(), std::uint8_t{21});
}

void TestDataModule::aUniverseListedTwiceGoesOutOnceAFrame()
{
    // Advanced mode lets the operator type one universe twice: receivers would see each frame twice, the second
    // with the sequence number they already had, and could drop or double it.
    UdpReceiver receiver;
    Engine engine(receiver.port());
    TSettings& s = engine.dm.Settings();
    s.E131Universes.AdvancedMode = true;
    const std::uint16_t numbers[] = {7, 9, 7, 9, 7};
    for (int i = 0; i < 5; ++i) {
        s.E131Universes.Items(i).SetNo(numbers[i]);
        s.E131Universes.Items(i).Selected = true;
    }
    engine.dm.RebuildOutputUniverses();
    QVERIFY(engine.on(receiver));
    engine.frame();
    engine.frame();
    QList<int> universes;
    QList<int> sequences;
    for (const QByteArray& packet : receiver.receiveAll()) {
        universes << u16At(packet, kE131Universe);
        sequences << byteAt(packet, kE131Sequence);
    }
    QCOMPARE(universes, (QList<int>{7, 9, 7, 9}));
    QCOMPARE(sequences, (QList<int>{0, 0, 1, 1}));
}

void TestDataModule::sequenceNumberWrapsAfter255()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 1);
    engine.dm.SACNSender().SetSequenceNumber(255);
    QVERIFY(engine.on(receiver));
    engine.frame();
    engine.frame();
    const QList<QByteArray> packets = receiver.receiveAll();
    QCOMPARE(packets.size(), 2);
    QCOMPARE(byteAt(packets[0], kE131Sequence), std::uint8_t{255});
    QCOMPARE(byteAt(packets[1], kE131Sequence), std::uint8_t{0});
}

void TestDataModule::frameLength_data()
{
    QTest::addColumn<TConnectionType>("connection");
    QTest::addColumn<bool>("shortFrame");
    QTest::addColumn<int>("endChannel");
    QTest::addColumn<int>("expectedSize");

    QTest::newRow("E1.31 full frame") << TConnectionType::ctE131 << false << 100 << 126 + 512;
    QTest::newRow("E1.31 short frame carries 100 slots") << TConnectionType::ctE131 << true << 100 << 126 + 100;
    QTest::newRow("dongle short frame gets start code and 100 slots") << TConnectionType::ctDMX << true << 100 << 101;
    QTest::newRow("dongle full frame") << TConnectionType::ctDMX << false << 100 << 513;
    QTest::newRow("DDP always carries 512 slots") << TConnectionType::ctDDP << true << 100 << 522;
    QTest::newRow("an end channel beyond 512 is cut") << TConnectionType::ctDMX << true << 9999 << 513;
    QTest::newRow("an end channel below 1 sends one slot") << TConnectionType::ctE131 << true << -4 << 127;
}

void TestDataModule::frameLength()
{
    QFETCH(TConnectionType, connection);
    QFETCH(bool, shortFrame);
    QFETCH(int, endChannel);
    QFETCH(int, expectedSize);

    std::unique_ptr<UdpReceiver> receiver =
        connection == TConnectionType::ctDDP ? std::make_unique<UdpReceiver>() : std::make_unique<UdpReceiver>();
    Engine engine(receiver->port());
    auto dongle = std::make_shared<FakeDongle>();
    engine.dm.SetActiveDongle(dongle);
    engine.universes(1, 1);
    engine.dm.Settings().ShortFrame = shortFrame;
    engine.dm.Settings().EndChannel = endChannel;
    engine.connection(connection);
    QVERIFY(engine.on(*receiver));
    engine.frame();

    if (connection == TConnectionType::ctDMX) {
        QCOMPARE(dongle->sizes(), QList<int>{expectedSize});
    } else {
        const auto packet = receiver->receive();
        QVERIFY(packet);
        QCOMPARE(packet->size(), expectedSize);
    }
}

void TestDataModule::startCodeGoesIntoSlotZero()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    auto dongle = std::make_shared<FakeDongle>();
    engine.dm.SetActiveDongle(dongle);
    engine.universes(1, 1);
    engine.dm.Settings().StartCode = 0xCC;
    engine.dm.ApplySettings();
    QVERIFY(engine.on(receiver));
    engine.frame();
    const auto packet = receiver.receive();
    QVERIFY(packet);
    QCOMPARE(byteAt(*packet, kE131StartCode), std::uint8_t{0xCC});
    QCOMPARE(engine.dm.LiveFrame().Levels()[0], std::uint8_t{0xCC});
    engine.dm.OutputOff();

    // Over the dongle the start code of the settings goes out.
    engine.dm.Settings().StartCode = 0x55;
    engine.connection(TConnectionType::ctDMX);
    QVERIFY(engine.on(receiver));
    engine.frame();
    QCOMPARE(dongle->lastFrame()[0], std::uint8_t{0x55});
    QCOMPARE(engine.dm.LiveFrame().Levels()[0], std::uint8_t{0x55});
}

void TestDataModule::ddpBlocks()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.dm.Settings().DDPBlockStart = 3;
    engine.dm.Settings().DDPBlockEnd = 5;
    engine.connection(TConnectionType::ctDDP);
    TDMXArray levels{};
    for (int i = 1; i <= kDMXSlots; ++i)
        levels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 256);
    engine.dm.LiveFrame().SetLevels(levels);
    QSignalSpy status(&engine.dm, &Tdm::StatusBarRequested);
    QVERIFY(engine.on(receiver));
    engine.frame();

    const QList<QByteArray> packets = receiver.receiveAll();
    QCOMPARE(packets.size(), 3);
    const std::uint32_t offsets[] = {1024, 1536, 2048};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(u32At(packets[i], kDDPOffset), offsets[i]);
        QCOMPARE(byteAt(packets[i], kDDPSequence), std::uint8_t{1});
        const bool push = byteAt(packets[i], kDDPFlags) & ddp::kFlagPush;
        QCOMPARE(push, i == 2);
        // Every block carries the same 512 levels.
        QCOMPARE(packets[i].mid(kDDPData), QByteArray(reinterpret_cast<const char*>(levels.data() + 1), kDMXSlots));
    }
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 1);
    QCOMPARE(engine.dm.DDPSender().SeqNo(), std::uint8_t{2});
    QTRY_COMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 1);
}

void TestDataModule::ddpEmptyBlockRangeStillCountsAFrame()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.dm.Settings().DDPBlockStart = 4;
    engine.dm.Settings().DDPBlockEnd = 2;
    engine.connection(TConnectionType::ctDDP);
    QSignalSpy status(&engine.dm, &Tdm::StatusBarRequested);
    QVERIFY(engine.on(receiver));
    engine.frame();

    QVERIFY(!receiver.receive(200));
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 1);
    QCOMPARE(engine.dm.DDPSender().SeqNo(), std::uint8_t{2});
    QTRY_COMPARE(status.count(), 1);
}

void TestDataModule::ddpSequenceRunsOneToFifteen()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.dm.Settings().DDPBlockStart = 1;
    engine.dm.Settings().DDPBlockEnd = 40; // more than a frame may carry
    engine.connection(TConnectionType::ctDDP);
    engine.dm.DDPSender().SetSeqNo(15);
    QVERIFY(engine.on(receiver));
    engine.frame();
    engine.frame();
    const QList<QByteArray> packets = receiver.receiveAll();
    QCOMPARE(packets.size(), 2 * ddp::kMaxBlocks);
    QCOMPARE(byteAt(packets.first(), kDDPSequence), std::uint8_t{15});
    QCOMPARE(byteAt(packets.last(), kDDPSequence), std::uint8_t{1});
    QCOMPARE(u32At(packets[ddp::kMaxBlocks - 1], kDDPOffset), std::uint32_t{(ddp::kMaxBlocks - 1) * 512});
}

void TestDataModule::frameRateTick()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 2);
    QVERIFY(engine.on(receiver));
    for (int i = 0; i < 3; ++i)
        engine.frame();
    QSignalSpy status(&engine.dm, &Tdm::StatusBarRequested);
    engine.dm.tmrFPSTimer();
    QCOMPARE(engine.dm.FramesPerSecond(), 3);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 5);
    // A second without frames shows 0.
    engine.dm.tmrFPSTimer();
    QCOMPARE(engine.dm.FramesPerSecond(), 0);
}

void TestDataModule::frameRateTickSleepsWhileOutputIsOff()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 1);
    QTimer& tick = engine.dm.tmrFPS();
    tick.start(); // as the main window's first show does
    engine.dm.tmrFPSTimer();
    QVERIFY2(!tick.isActive(), "an idle program still wakes once a second");

    QVERIFY(engine.on(receiver));
    QVERIFY(tick.isActive());
    engine.frame();
    // While output is on, even a second without frames keeps the tick.
    engine.dm.tmrFPSTimer();
    engine.dm.tmrFPSTimer();
    QVERIFY(tick.isActive());

    engine.frame();
    engine.dm.OutputOff();
    // The frame sent before going off is still shown; the tick after it shows 0 and is the last.
    engine.dm.tmrFPSTimer();
    QCOMPARE(engine.dm.FramesPerSecond(), 1);
    QVERIFY(tick.isActive());
    engine.dm.tmrFPSTimer();
    QCOMPARE(engine.dm.FramesPerSecond(), 0);
    QVERIFY(!tick.isActive());
}

void TestDataModule::idleRepeat()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 1);
    engine.dm.Settings().FrameRepeatEnabled = true;
    engine.dm.Settings().SetFrameRepeatDelay(100);
    QVERIFY(engine.on(receiver));
    QVERIFY(engine.dm.FrameTimer().isActive());
    QCOMPARE(engine.dm.FrameTimer().interval(), 100);

    // Switching on sends nothing by itself; the unchanged frame follows one delay later, then keeps coming.
    QVERIFY(!receiver.receive(0));
    QVERIFY(receiveWithEvents(receiver, 5000));
    QVERIFY(receiveWithEvents(receiver, 5000));
    QVERIFY(receiveWithEvents(receiver, 5000));

    // A level change half way through the wait restarts it: the repeat after the change's own frame is a whole
    // delay away. Measured from below, which a slow machine can only lengthen.
    engine.dm.OutputOff();
    engine.dm.SendFrame().WaitIdle();
    receiver.receiveAll(0); // the stream's end
    QVERIFY(engine.on(receiver));
    QTest::qWait(50);
    engine.dm.SendFrame().WaitIdle();
    receiver.receiveAll(0);
    QElapsedTimer sinceChange;
    sinceChange.start();
    engine.dm.UpdateFrame();
    QVERIFY(receiveWithEvents(receiver, 5000)); // the change's own frame
    QVERIFY(receiveWithEvents(receiver, 5000)); // the repeat
    QVERIFY2(sinceChange.elapsed() >= 100 - kTimerSlackMs, qPrintable(QString::number(sinceChange.elapsed())));

    engine.dm.OutputOff();
    QVERIFY(!engine.dm.FrameTimer().isActive());
}

void TestDataModule::repeatDisabledWaitsForALevelChange()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 1);
    QVERIFY(engine.on(receiver));
    QVERIFY(!engine.dm.FrameTimer().isActive());
    QVERIFY(!receiveWithEvents(receiver, 300));
    engine.dm.LiveFrame().SetAllSlots(9);
    engine.frame();
    const auto packet = receiver.receive();
    QVERIFY(packet);
    QCOMPARE(byteAt(*packet, kE131StartCode + 1), std::uint8_t{9});
}

void TestDataModule::outputOffLetsTheFrameInFlightFinish()
{
    Engine engine(closedLoopbackPort());
    auto dongle = engine.useDongle();
    QVERIFY(engine.dm.OutputOn());

    // Switching off returns while the frame is still on the wire: the UI thread never waits for the link.
    QVERIFY(engine.holdAFrameOnTheWire(*dongle));
    engine.dm.OutputOff();
    QVERIFY(!engine.dm.OutputEnabled());
    QVERIFY(!dongle->events().contains(QStringLiteral("close")));
    // The frame goes out whole before the device is closed.
    dongle->release();
    engine.dm.SendFrame().WaitIdle();
    const QStringList expected = {QStringLiteral("open"), QStringLiteral("frame"), QStringLiteral("frame done"),
                                  QStringLiteral("close")};
    QCOMPARE(dongle->events(), expected);
}

void TestDataModule::outputOffClosesTheSocket()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 1);
    QSignalSpy state(&engine.dm, &Tdm::OutputStateChanged);
    QVERIFY(engine.on(receiver));
    engine.frame();
    QVERIFY(receiver.receive());
    engine.dm.OutputOff();
    QCOMPARE(receiver.receiveAll().size(), 3); // the stream's end
    engine.frame();
    QVERIFY(!receiver.receive(200));
    QVERIFY(engine.on(receiver));
    engine.frame();
    QVERIFY(receiver.receive());
    QCOMPARE(state.count(), 3);
}

void TestDataModule::dongleFailureStopsOutputOnce()
{
    Engine engine(closedLoopbackPort());
    auto dongle = engine.useDongle();
    engine.dm.Settings().DMXSerialNo = QStringLiteral("EN123456");
    engine.dm.Settings().DMXDescription = QStringLiteral("DMX USB PRO");
    engine.dm.Settings().FrameRepeatEnabled = true;
    QVERIFY(engine.dm.OutputOn());
    QVERIFY(engine.dm.FrameTimer().isActive());

    QSignalSpy state(&engine.dm, &Tdm::OutputStateChanged);
    QSignalSpy actions(&engine.dm, &Tdm::ActionListRequested);
    QSignalSpy status(&engine.dm, &Tdm::StatusBarRequested);
    dongle->failWith(QStringLiteral("Write USB Device Buffer"));
    for (int i = 0; i < 3; ++i)
        engine.frame();
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 0);

    QTRY_COMPARE(state.count(), 1);
    // One log entry, though three frames failed.
    const std::vector<TLogEntry> log = engine.dm.LogFile().Entries();
    QCOMPARE(log.size(), std::size_t{1});
    QCOMPARE(log.front().Title, QStringLiteral("DMX Error"));
    QCOMPARE(log.front().Description, QStringLiteral("Write USB Device Buffer"));
    QCOMPARE(log.front().Severity, TLogSeverity::Error);
    QVERIFY(!engine.dm.OutputEnabled());
    QVERIFY(!engine.dm.FrameTimer().isActive());
    QVERIFY(engine.dm.Settings().DMXSerialNo.isEmpty());
    QVERIFY(engine.dm.Settings().DMXDescription.isEmpty());
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).toBool(), false);
    QCOMPARE(actions.count(), 1);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 0);
    // The failing dongle is let go, so that it can be opened again once it is back.
    engine.dm.SendFrame().WaitIdle();
    QCOMPARE(dongle->events().count(QStringLiteral("close")), 1);
    QVERIFY(!engine.dm.ActiveDongle());
}

void TestDataModule::badDestinationIsReportedOnce_data()
{
    QTest::addColumn<TConnectionType>("connection");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("portZero");

    QTest::newRow("E1.31 unicast text that is no address")
        << TConnectionType::ctE131 << QStringLiteral("lights") << false;
    QTest::newRow("E1.31 unicast octet above 255") << TConnectionType::ctE131 << QStringLiteral("256.1.1.1") << false;
    QTest::newRow("E1.31 to port 0") << TConnectionType::ctE131 << QStringLiteral("127.0.0.1") << true;
}

void TestDataModule::badDestinationIsReportedOnce()
{
    QFETCH(TConnectionType, connection);
    QFETCH(QString, address);
    QFETCH(bool, portZero);

    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 2);
    engine.connection(connection);
    QSignalSpy failures(&engine.dm, &Tdm::SendFailed);
    QVERIFY(engine.on(receiver));
    // Broken while output runs, as a settings change passes it on; output refuses to go on with it.
    engine.dm.Settings().E131Address = address;
    engine.dm.Settings().E131Port = portZero ? 0 : receiver.port();
    engine.dm.ApplySettings();
    for (int i = 0; i < 5; ++i)
        engine.frame();
    QVERIFY(!engine.dm.SendFrame().Busy());
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 0);
    QTRY_COMPARE(failures.count(), 1);
    QTest::qWait(50);
    QCOMPARE(failures.count(), 1);
    const QString failure = failures.at(0).at(0).toString();
    QVERIFY(!failure.isEmpty());
    QCOMPARE(engine.dm.SendFailure(), failure);

    // Mended, frames go out again and that is told too; broken again, the user hears of it again, while
    // the log, which holds it already, gets no second entry.
    engine.dm.Settings().E131Address = QStringLiteral("127.0.0.1");
    engine.dm.Settings().E131Port = receiver.port();
    engine.dm.ApplySettings();
    engine.frame();
    QCOMPARE(receiver.receiveAll().size(), 2);
    QTRY_COMPARE(failures.count(), 2);
    QCOMPARE(failures.at(1).at(0).toString(), QString());
    QVERIFY(engine.dm.SendFailure().isEmpty());
    engine.dm.Settings().E131Address = address;
    engine.dm.Settings().E131Port = portZero ? 0 : receiver.port();
    engine.dm.ApplySettings();
    engine.frame();
    QTRY_COMPARE(failures.count(), 3);
    QCOMPARE(failures.at(2).at(0).toString(), failure);
    int logged = 0;
    for (const TLogEntry& entry : engine.dm.LogFile().Entries())
        logged += entry.Title == u"Network Error" && entry.Description == failure ? 1 : 0;
    QCOMPARE(logged, 1);

    // Output off: nothing is sent, so nothing is failing.
    engine.dm.OutputOff();
    QVERIFY(!engine.dm.OutputEnabled());
    QCOMPARE(failures.count(), 4);
    QVERIFY(engine.dm.SendFailure().isEmpty());
}

void TestDataModule::ddpWithoutADeviceAddressIsRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");

    QTest::newRow("the default 0.0.0.0, which reaches this machine") << "0.0.0.0"
                                                                     << "it is 0.0.0.0";
    QTest::newRow("a host name") << "localhost"
                                 << "\"localhost\" is not an IPv4 address";
    QTest::newRow("nothing") << ""
                             << "\"\" is not an IPv4 address";
}

void TestDataModule::ddpWithoutADeviceAddressIsRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);

    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.dm.Settings().DDPAddress = address;
    engine.connection(TConnectionType::ctDDP);
    QString error;
    QVERIFY(!engine.dm.OutputOn(&error));
    QCOMPARE(error, QStringLiteral("The DDP device's address must be set in the settings window; ") + reason + u'.');
    QVERIFY(!engine.dm.OutputEnabled());
    engine.frame();
    QVERIFY(!receiver.receive(100));
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 0);
}

void TestDataModule::closedPortIsSurvived()
{
    Engine engine(closedLoopbackPort());
    engine.universes(1, 4);
    QSignalSpy failures(&engine.dm, &Tdm::SendFailed);
    QVERIFY(engine.dm.OutputOn());
    for (int i = 0; i < 20; ++i)
        engine.frame();
    QVERIFY(!engine.dm.SendFrame().Busy());
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 20);
    // Nobody listening is no failure of ours: datagrams leave, and a receiver may come at any time.
    QCoreApplication::processEvents();
    QCOMPARE(failures.count(), 0);
    engine.dm.OutputOff();
}

void TestDataModule::sequenceRefreshesAreMerged()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 1);
    QSignalSpy status(&engine.dm, &Tdm::StatusBarRequested);
    QVERIFY(engine.on(receiver));
    // Many frames while the UI thread is busy elsewhere: one refresh is waiting, not fifty.
    for (int i = 0; i < 50; ++i)
        engine.frame();
    QCoreApplication::processEvents();
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 1);
    QCOMPARE(engine.dm.LastSentSequence(), 49);
    engine.frame();
    QCoreApplication::processEvents();
    QCOMPARE(status.count(), 2);
}

void TestDataModule::rateLimitMergesABurst_data()
{
    QTest::addColumn<TConnectionType>("connection");
    QTest::addColumn<int>("rate");

    QTest::newRow("E1.31 at 44 frames a second, the default") << TConnectionType::ctE131 << 44;
    QTest::newRow("E1.31 at 1 frame a second") << TConnectionType::ctE131 << 1;
    QTest::newRow("E1.31 at 1000 frames a second") << TConnectionType::ctE131 << 1000;
    QTest::newRow("DDP at 44 frames a second") << TConnectionType::ctDDP << 44;
    QTest::newRow("Art-Net at 44 frames a second") << TConnectionType::ctArtnet << 44;
    QTest::newRow("E1.31 without a limit still ends on the last levels") << TConnectionType::ctE131 << 0;
}

void TestDataModule::rateLimitMergesABurst()
{
    QFETCH(TConnectionType, connection);
    QFETCH(int, rate);

    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 1);
    TSettings& s = engine.dm.Settings();
    s.ArtnetAddress = QStringLiteral("127.0.0.1");
    engine.dm.SetArtnetPort(receiver.port());
    s.SetMaxFrameRate(rate);
    engine.connection(connection);
    QVERIFY(engine.on(receiver));

    // 250 changes as fast as the operator's hand or a script makes them. Timed from before the first, so the
    // bound below can only grow on a slow machine.
    QElapsedTimer clock;
    clock.start();
    constexpr int kChanges = 250;
    for (int i = 1; i <= kChanges; ++i) {
        engine.dm.LiveFrame().SetAllSlots(static_cast<std::uint8_t>(i));
        engine.dm.UpdateFrame();
    }
    engine.dm.SendFrame().WaitIdle();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    const QList<QByteArray> frames = receiver.receiveAll();
    QVERIFY(!frames.isEmpty());
    if (rate != kNoFrameRateLimit) {
        const double bound = rate * seconds + 1;
        QVERIFY2(frames.size() <= bound,
                 qPrintable(QStringLiteral("%1 frames in %2 s").arg(frames.size()).arg(seconds)));
    }
    // Nothing is lost: the last change is what the last frame carries.
    const QByteArray& last = frames.last();
    const qsizetype firstSlot = connection == TConnectionType::ctE131  ? kE131StartCode + 1
                                : connection == TConnectionType::ctDDP ? kDDPData
                                                                       : kArtnetData;
    QCOMPARE(last.mid(firstSlot, 3), QByteArray(3, static_cast<char>(kChanges)));
    QCOMPARE(engine.dm.LiveFrame().Levels()[1], std::uint8_t{kChanges});
}

void TestDataModule::levelsWrittenWhileSendingStayWhole()
{
    // The UI thread rewrites the whole frame while the sender runs and a third thread reads what the data
    // view and the status bar read. Every packet must carry one level in all its slots: never a frame that
    // is half old, half new.
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 3);
    QVERIFY(engine.on(receiver));

    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const TDMXArray levels = engine.dm.LiveFrame().Levels();
            (void)levels;
            (void)engine.dm.SACNSender().SequenceNumber();
            (void)engine.dm.LastSentSequence();
            (void)engine.dm.SendFrame().Busy();
        }
    });

    int checked = 0;
    for (int i = 0; i < 3000; ++i) {
        engine.dm.LiveFrame().SetAllSlots(static_cast<std::uint8_t>(i));
        engine.dm.UpdateFrame();
        if (i % 100 == 0) {
            engine.dm.SendFrame().WaitIdle();
            for (const QByteArray& packet : receiver.receiveAll(0)) {
                const QByteArray slots = packet.mid(kE131StartCode + 1);
                QCOMPARE(slots.size(), kDMXSlots);
                QCOMPARE(slots.count(slots.at(0)), qsizetype{kDMXSlots});
                ++checked;
            }
        }
    }
    engine.dm.SendFrame().WaitIdle();
    done = true;
    reader.join();
    QVERIFY(checked > 0);
    QCoreApplication::processEvents();
    engine.dm.OutputOff();
}

void TestDataModule::settingsReachTheNextDatagram()
{
    // A change applied while output runs goes out with the very next frame; nothing waits for a restart.
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 1);
    QVERIFY(engine.on(receiver));
    engine.frame();
    auto packet = receiver.receive();
    QVERIFY(packet);
    QCOMPARE(byteAt(*packet, 108), std::uint8_t{100});

    TSettings& settings = engine.dm.Settings();
    settings.E131Priority = 250; // only a hand-edited file holds this; the wire never carries more than 200
    settings.StartCode = 0x17;
    settings.E131GUID = QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    settings.E131Universes.SetBasicStart(7);
    settings.E131Universes.SetBasicEnd(8);
    engine.dm.RebuildOutputUniverses();
    engine.frame();
    const QList<QByteArray> packets = dataPackets(receiver.receiveAll());
    QCOMPARE(packets.size(), 2);
    for (const QByteArray& p : packets) {
        QCOMPARE(byteAt(p, 108), std::uint8_t{200});
        QCOMPARE(byteAt(p, kE131StartCode), std::uint8_t{0x17});
        QCOMPARE(p.mid(22, 4), QByteArray::fromHex("00112233"));
        QCOMPARE(p.mid(44, 13), QByteArray("Orvel_Tester\0", 13));
    }
    QCOMPARE(u16At(packets.at(0), kE131Universe), std::uint16_t{7});
    QCOMPARE(u16At(packets.at(1), kE131Universe), std::uint16_t{8});
    // The live frame holds the start code it goes out with, so a snapshot taken now keeps it.
    QCOMPARE(engine.dm.LiveFrame().Levels()[0], std::uint8_t{0x17});
    engine.dm.OutputOff();
}

void TestDataModule::idleRepeatFollowsTheSettings()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 1);
    TSettings& settings = engine.dm.Settings();
    QTimer& timer = engine.dm.FrameTimer();

    // While output is off the repeat never runs, whatever the settings say.
    settings.FrameRepeatEnabled = true;
    settings.SetFrameRepeatDelay(300);
    engine.dm.ApplySettings();
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), 300);

    QVERIFY(engine.on(receiver));
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 300);

    // An unrelated change keeps the countdown: changes coming three times a delay still let the repeat through,
    // where a countdown restarted by each would hold it back for good.
    QElapsedTimer changing;
    changing.start();
    bool repeated = false;
    for (std::uint8_t code = 1; !repeated && changing.elapsed() < 5000; ++code) {
        settings.StartCode = code;
        engine.dm.ApplySettings();
        repeated = receiveWithEvents(receiver, 100).has_value();
    }
    QVERIFY2(repeated, "unrelated changes held the idle repeat back");

    // A new delay restarts the countdown with itself: the next repeat is a whole new delay away.
    engine.dm.SendFrame().WaitIdle();
    receiver.receiveAll(0);
    QElapsedTimer sinceChange;
    sinceChange.start();
    settings.SetFrameRepeatDelay(600);
    engine.dm.ApplySettings();
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 600);
    QVERIFY(receiveWithEvents(receiver, 5000));
    QVERIFY2(sinceChange.elapsed() >= 600 - kTimerSlackMs, qPrintable(QString::number(sinceChange.elapsed())));

    settings.FrameRepeatEnabled = false;
    engine.dm.ApplySettings();
    QVERIFY(!timer.isActive());
    settings.FrameRepeatEnabled = true;
    engine.dm.ApplySettings();
    QVERIFY(timer.isActive());

    engine.dm.OutputOff();
    QVERIFY(!timer.isActive());
}

void TestDataModule::dongleListRebuildReselectsTheRememberedDongle_data()
{
    QTest::addColumn<QString>("rememberedSerial");
    QTest::addColumn<QString>("rememberedDescription");
    QTest::addColumn<int>("selected");

    QTest::newRow("by serial number, though another has the description") << "B2"
                                                                          << "DMX USB PRO" << 1;
    QTest::newRow("by description when the serial number is gone") << "Z9"
                                                                   << "Open Cable" << 2;
    QTest::newRow("the first entry when neither is attached") << "Z9"
                                                              << "Gone" << 0;
}

void TestDataModule::dongleListRebuildReselectsTheRememberedDongle()
{
    QFETCH(QString, rememberedSerial);
    QFETCH(QString, rememberedDescription);
    QFETCH(int, selected);

    Engine engine(closedLoopbackPort());
    auto list = std::make_unique<FakeDongleList>();
    FakeDongleList& dongles = *list;
    engine.dm.SetDongleList(std::move(list));
    engine.dm.Settings().DMXSerialNo = rememberedSerial;
    engine.dm.Settings().DMXDescription = rememberedDescription;

    QSignalSpy updating(&engine.dm, &Tdm::DongleListUpdating);
    QSignalSpy updated(&engine.dm, &Tdm::DongleListUpdated);
    QSignalSpy actions(&engine.dm, &Tdm::ActionListRequested);
    QSignalSpy status(&engine.dm, &Tdm::StatusBarRequested);
    dongles.beginRebuild();
    // The events cross to this thread: nothing happens until its event loop runs.
    QCOMPARE(updating.count(), 0);
    QTRY_COMPARE(updating.count(), 1);
    QCOMPARE(updated.count(), 0);

    dongles.endRebuild({{QStringLiteral("DMX USB PRO"), QStringLiteral("A1"), TDongleType::dtDMXPro},
                        {QStringLiteral("DMX USB PRO"), QStringLiteral("B2"), TDongleType::dtDMXPro},
                        {QStringLiteral("Open Cable"), QStringLiteral("C3"), TDongleType::dtDMXOpen}});
    QTRY_COMPARE(updated.count(), 1);
    QCOMPARE(engine.dm.ActiveDongleIndex(), selected);
    QCOMPARE(engine.dm.ActiveDongle(), dongles.Dongle(selected));
    QCOMPARE(actions.count(), 1);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).value<TStatusPanel>(), TStatusPanel::spTarget);

    // Unplugged: the next rebuild forgets it.
    dongles.rebuild({});
    QTRY_COMPARE(updated.count(), 2);
    QVERIFY(!engine.dm.ActiveDongle());
    QCOMPARE(engine.dm.ActiveDongleIndex(), -1);
}

void TestDataModule::selectDongleOnAnEmptyListKeepsTheActiveOne()
{
    Engine engine(closedLoopbackPort());
    auto dongle = engine.useDongle();
    engine.dm.SetDongleList(std::make_unique<FakeDongleList>());
    QCOMPARE(engine.dm.SelectDongle({QStringLiteral("A1"), QStringLiteral("DMX USB PRO")}), -1);
    QCOMPARE(engine.dm.ActiveDongle(), std::shared_ptr<TDMXDongleOutput>(dongle));
}

void TestDataModule::dongleNames_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("serialNo");
    QTest::addColumn<bool>("pro");
    QTest::addColumn<QString>("name");

    QTest::newRow("a cleared dongle") << ""
                                      << "" << false << "DMX Open";
    QTest::newRow("description only") << "Open Cable"
                                      << "" << false << "DMX Open (Open Cable)";
    QTest::newRow("serial number only") << ""
                                        << "A1" << false << "DMX Open S/N A1";
    QTest::newRow("a Pro with both") << "DMX USB PRO"
                                     << "EN055555" << true << "DMX Pro (DMX USB PRO) S/N EN055555";
}

void TestDataModule::dongleNames()
{
    QFETCH(QString, description);
    QFETCH(QString, serialNo);
    QFETCH(bool, pro);
    QFETCH(QString, name);
    QCOMPARE(dongleName({description, serialNo, pro ? TDongleType::dtDMXPro : TDongleType::dtDMXOpen}), name);
}

QTEST_GUILESS_MAIN(TestDataModule)
#include "test_data_module.moc"
