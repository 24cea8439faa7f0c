#include "engine/data_module.h"
#include "tests/support/bytes.h"
#include "tests/support/udp_receiver.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

// The life of an E1.31 stream as receivers see it, over real loopback sockets: how it ends, how the source
// announces its universes, and how the universes of a frame are synchronized.
namespace {
// Offsets written out here rather than taken from the builder: the packet tests pin down every other byte.
constexpr qsizetype kRootVector = 18;
constexpr qsizetype kCID = 22;
constexpr qsizetype kFramingVector = 40;
constexpr qsizetype kSourceName = 44;
constexpr qsizetype kSyncAddress = 109;
constexpr qsizetype kSequence = 111;
constexpr qsizetype kOptions = 112;
constexpr qsizetype kUniverse = 113;
constexpr qsizetype kSyncPacketSequence = 44;
constexpr qsizetype kSyncPacketAddress = 45;
constexpr qsizetype kDiscoveryUniverses = 120;
constexpr std::uint32_t kDataPacket = 4;
constexpr std::uint32_t kExtendedPacket = 8;

const QString kGuid = QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}");

bool isDiscovery(const QByteArray& packet)
{
    return packet.size() >= kDiscoveryUniverses && u32At(packet, kRootVector) == kExtendedPacket &&
           u32At(packet, kFramingVector) == 2;
}

// A data module with defaults, sending unicast to one loopback port and without idle repeat.
struct Engine {
    explicit Engine(std::uint16_t port)
    {
        TSettings& s = dm.Settings();
        s.LoadDefaults();
        s.E131GUID = kGuid;
        s.E131Multicast = false;
        s.E131Address = QStringLiteral("127.0.0.1");
        s.E131Port = port;
        s.FrameRepeatEnabled = false;
        dm.ApplySettings();
    }

    void universes(std::uint16_t first, std::uint16_t last)
    {
        dm.Settings().E131Universes.SetBasicStart(first);
        dm.Settings().E131Universes.SetBasicEnd(last);
        dm.RebuildOutputUniverses();
    }

    // Output on, with the universe discovery listing that goes out first taken off the line; false when output
    // stays off or the listing does not come first.
    bool on(UdpReceiver& receiver)
    {
        if (!dm.OutputOn())
            return false;
        dm.SendFrame().WaitIdle();
        const std::optional<QByteArray> listing = receiver.receive();
        return listing && isDiscovery(*listing);
    }

    void frame()
    {
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
    }

    Tdm dm{nullptr};
};
} // namespace

class TestE131Streams : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outputOffEndsEveryStream_data();
    void outputOffEndsEveryStream();
    void nothingEndsThatNeverStarted_data();
    void nothingEndsThatNeverStarted();
    void synchronization_data();
    void synchronization();
    void discoveryListsTheUniversesAtOnceThenEveryTenSeconds();
};

void TestE131Streams::outputOffEndsEveryStream_data()
{
    QTest::addColumn<bool>("closeProgram");

    QTest::newRow("ended by the output command") << false;
    QTest::newRow("ended by closing the program with output on") << true;
}

void TestE131Streams::outputOffEndsEveryStream()
{
    QFETCH(bool, closeProgram);

    UdpReceiver receiver;
    auto engine = std::make_unique<Engine>(receiver.port());
    engine->universes(1, 3);
    engine->dm.SACNSender().SetSequenceNumber(254);
    QVERIFY(engine->on(receiver));
    engine->frame();
    const QList<QByteArray> frame = receiver.receiveAll();
    QCOMPARE(frame.size(), 3);

    if (closeProgram)
        engine.reset();
    else
        engine->dm.OutputOff();

    // Three rounds over the universes, numbered on from the last frame, past the wrap: 255, 0, 1.
    const QList<QByteArray> ending = receiver.receiveAll();
    QCOMPARE(ending.size(), 9);
    for (int i = 0; i < ending.size(); ++i) {
        const QByteArray& packet = ending.at(i);
        const QByteArray& last = frame.at(i % 3);
        QCOMPARE(u16At(packet, kUniverse), std::uint16_t(1 + i % 3));
        QCOMPARE(byteAt(packet, kSequence), std::uint8_t(255 + i / 3));
        QCOMPARE(byteAt(packet, kOptions), std::uint8_t{0x40});
        // Otherwise the stream's own packet: same source, name, priority and slots.
        VERIFY_SAME_BYTES(packet.left(kSequence), last.left(kSequence));
        VERIFY_SAME_BYTES(packet.mid(kUniverse), last.mid(kUniverse));
    }

    if (!closeProgram) {
        // A new stream carries the numbering on.
        QVERIFY(engine->on(receiver));
        engine->frame();
        const QList<QByteArray> next = receiver.receiveAll();
        QCOMPARE(next.size(), 3);
        QCOMPARE(byteAt(next.at(0), kSequence), std::uint8_t{2});
        QCOMPARE(byteAt(next.at(0), kOptions), std::uint8_t{0});
    }
}

void TestE131Streams::nothingEndsThatNeverStarted_data()
{
    QTest::addColumn<bool>("switchOn");

    QTest::newRow("output never on") << false;
    QTest::newRow("output on, but no frame sent yet") << true;
}

void TestE131Streams::nothingEndsThatNeverStarted()
{
    QFETCH(bool, switchOn);

    UdpReceiver receiver;
    {
        Engine engine(receiver.port());
        engine.universes(1, 3);
        if (switchOn)
            QVERIFY(engine.on(receiver));
        engine.dm.OutputOff();
        QVERIFY(!engine.dm.OutputEnabled());
    }
    QVERIFY(!receiver.receive(200));
}

void TestE131Streams::synchronization_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("address"); // on the wire

    QTest::newRow("off: no address and no synchronization packet") << false << 7962 << 0;
    QTest::newRow("on, universe 7962") << true << 7962 << 7962;
    QTest::newRow("on, a hand-edited 0 goes out as 1") << true << 0 << 1;
    QTest::newRow("on, a hand-edited 70000 goes out as 63999") << true << 70000 << 63999;
}

void TestE131Streams::synchronization()
{
    QFETCH(bool, on);
    QFETCH(int, stored);
    QFETCH(int, address);

    UdpReceiver receiver;
    Engine engine(receiver.port());
    engine.universes(1, 2);
    TSettings& s = engine.dm.Settings();
    s.E131Sync = on;
    s.E131SyncUniverse = stored;
    engine.dm.ApplySettings();
    engine.dm.SACNSender().SetSequenceNumber(40);
    QVERIFY(engine.on(receiver));
    engine.frame();
    engine.frame();

    // Each frame: its universes, then (synchronized) the packet that releases them together.
    const QList<QByteArray> packets = receiver.receiveAll();
    const int perFrame = on ? 3 : 2;
    QCOMPARE(packets.size(), 2 * perFrame);
    for (int f = 0; f < 2; ++f) {
        for (int u = 0; u < 2; ++u) {
            const QByteArray& data = packets.at(f * perFrame + u);
            QCOMPARE(u32At(data, kRootVector), kDataPacket);
            QCOMPARE(u16At(data, kUniverse), std::uint16_t(1 + u));
            QCOMPARE(u16At(data, kSyncAddress), std::uint16_t(address));
            QCOMPARE(byteAt(data, kSequence), std::uint8_t(40 + f));
            // Force_Synchronization stays clear: a receiver that loses the synchronization packets holds.
            QCOMPARE(byteAt(data, kOptions), std::uint8_t{0});
        }
        if (!on)
            continue;
        const QByteArray& sync = packets.at(f * perFrame + 2);
        QCOMPARE(sync.size(), 49);
        QCOMPARE(u32At(sync, kRootVector), kExtendedPacket);
        QCOMPARE(u32At(sync, kFramingVector), std::uint32_t{1});
        QCOMPARE(sync.mid(kCID, 16), QByteArray::fromHex("00112233445566778899AABBCCDDEEFF"));
        QCOMPARE(u16At(sync, kSyncPacketAddress), std::uint16_t(address));
        // Numbered on their own, from the first one this source sent, whatever the data packets carry.
        QCOMPARE(byteAt(sync, kSyncPacketSequence), std::uint8_t(f));
    }
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 2);
}

void TestE131Streams::discoveryListsTheUniversesAtOnceThenEveryTenSeconds()
{
    UdpReceiver receiver;
    Engine engine(receiver.port());
    TSettings& s = engine.dm.Settings();
    s.E131Universes.AdvancedMode = true;
    const std::uint16_t numbers[] = {300, 7, 0, 9, 7, 12};
    const bool selected[] = {true, true, true, true, true, false};
    for (int i = 0; i < 6; ++i) {
        s.E131Universes.Items(i).SetNo(numbers[i]);
        s.E131Universes.Items(i).Selected = selected[i];
    }
    s.E131Sync = true;
    s.E131SyncUniverse = 8;
    // Frames go out meanwhile; the listing does not come with them.
    s.FrameRepeatEnabled = true;
    s.SetFrameRepeatDelay(500);
    engine.dm.RebuildOutputUniverses();

    QElapsedTimer clock;
    clock.start();
    QVERIFY(engine.dm.OutputOn());
    QList<QByteArray> listings;
    QList<qint64> times;
    int others = 0;
    bool listedFirst = false;
    QDeadlineTimer deadline(30000);
    while (listings.size() < 2 && !deadline.hasExpired()) {
        while (const std::optional<QByteArray> packet = receiver.receive(0)) {
            if (isDiscovery(*packet)) {
                listedFirst = listedFirst || (listings.isEmpty() && others == 0);
                listings << *packet;
                times << clock.elapsed();
            } else {
                ++others;
            }
        }
        QTest::qWait(5);
    }
    engine.dm.OutputOff();
    QCOMPARE(listings.size(), 2);
    // The first as output goes on, ahead of every frame, so even a short session is announced; the next one
    // checked loosely: ten seconds on, so not with the frames.
    QVERIFY(listedFirst);
    QVERIFY2(times.at(1) - times.at(0) >= 5000, qPrintable(QString::number(times.at(1) - times.at(0))));
    QVERIFY(others > 10); // the frames between them

    // The universes sent and the synchronization universe, sorted, each once, with this source's identity.
    const QByteArray& listing = listings.at(0);
    QCOMPARE(listing.size(), kDiscoveryUniverses + 2 * 4);
    QCOMPARE(listing.mid(kCID, 16), QByteArray::fromHex("00112233445566778899AABBCCDDEEFF"));
    QCOMPARE(listing.mid(kSourceName, 13), QByteArray("Orvel_Tester\0", 13));
    QCOMPARE(listing.mid(kDiscoveryUniverses), bytes({0x00, 7, 0x00, 8, 0x00, 9, 0x01, 0x2C}));
    QCOMPARE(listings.at(1), listing);
}

QTEST_GUILESS_MAIN(TestE131Streams)
#include "test_e131_streams.moc"
