#include "engine/data_module.h"
#include "tests/support/bytes.h"
#include "tests/support/udp_receiver.h"

#include <QSignalSpy>
#include <QTest>

// What the engine puts on the wire for Art-Net, read back by a node of the test's own on loopback; the packet
// tests pin down every byte of each packet kind.
namespace {
// Byte offsets into an ArtDmx packet, counted from the 8-byte "Art-Net" ID; the length at 16 is
// read with u16At, while the opcode is put together by opCode below.
constexpr qsizetype kOpCode = 8; // little-endian
constexpr qsizetype kSequence = 12;
constexpr qsizetype kSubUni = 14;
constexpr qsizetype kNet = 15;
constexpr qsizetype kLength = 16; // big-endian
constexpr qsizetype kData = 18;
constexpr std::uint16_t kOpDmx = 0x5000;
constexpr std::uint16_t kOpSync = 0x5200;

// Byte 8 is the low byte and byte 9 the high, so the bytes 0x00 0x50 give 0x5000, kOpDmx.
std::uint16_t opCode(const QByteArray& packet)
{
    return static_cast<std::uint16_t>(byteAt(packet, kOpCode) | byteAt(packet, kOpCode + 1) << 8);
}

// The Net byte becomes the high byte and SubUni the low byte, so Net 1 with SubUni 0x01 gives 257,
// and Net 0 with SubUni 0xFF gives 255.
int portAddress(const QByteArray& packet)
{
    return byteAt(packet, kNet) << 8 | byteAt(packet, kSubUni);
}

struct Engine {
    explicit Engine(std::uint16_t port)
    {
        TSettings& s = dm.Settings();
        s.LoadDefaults();
        s.ArtnetAddress = QStringLiteral("127.0.0.1");
        // Frame repeat is off so that the packets the receiver gets come only from the frames the
        // test sends.
        s.FrameRepeatEnabled = false;
        s.SetConnectionType(TConnectionType::ctArtnet);
        // The engine sends to the receiver's own port rather than to a fixed Art-Net port.
        dm.SetArtnetPort(port);
    }

    void portAddresses(int first, int last)
    {
        dm.Settings().ArtnetPortStart = first;
        dm.Settings().ArtnetPortEnd = last;
        // ApplySettings also applies any other setting edited before this call; frameLength relies
        // on this for ShortFrame and EndChannel.
        dm.ApplySettings();
    }

    void frame()
    {
        // WaitIdle blocks until the send has finished, so the receiver can read every packet of
        // the frame straight after.
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
    }

    Tdm dm{nullptr};
};
} // namespace

class TestArtnetOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void portAddressesGoOutInOrderWithOneSequenceNumber();
    void aHandEditedRangeIsCut_data();
    void aHandEditedRangeIsCut();
    void frameLength_data();
    void frameLength();
    void syncWithoutAnAdapterIsNotSentToTheNode();
    void withoutADestinationOutputStaysOff_data();
    void withoutADestinationOutputStaysOff();
    void aDestinationLostWhileSendingIsReported_data();
    void aDestinationLostWhileSendingIsReported();
};

void TestArtnetOutput::portAddressesGoOutInOrderWithOneSequenceNumber()
{
    UdpReceiver node;
    Engine engine(node.port());
    engine.portAddresses(255, 257); // across a Sub-Net and Net boundary: 0:15:15, 1:0:0, 1:0:1
    engine.dm.Settings().StartCode = 0xCC;
    engine.dm.ApplySettings();
    // Index 0 of the array holds the start code, and slots run from 1 to kDMXSlots; i * 3 is cut
    // to 8 bits, so slot 100 gets 300 mod 256 = 44.
    TDMXArray levels{};
    for (std::size_t i = 1; i < levels.size(); ++i)
        levels[i] = static_cast<std::uint8_t>(i * 3);
    engine.dm.LiveFrame().SetLevels(levels);
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    engine.frame();

    const QList<QByteArray> packets = node.receiveAll();
    // Two frames to three Port-Addresses give six packets, in Port-Address order within each
    // frame.
    QCOMPARE(packets.size(), 6);
    const QList<int> expectedPorts{255, 256, 257, 255, 256, 257};
    for (qsizetype i = 0; i < packets.size(); ++i) {
        const QByteArray& packet = packets[i];
        QCOMPARE(packet.left(8), QByteArray("Art-Net\0", 8));
        QCOMPARE(opCode(packet), kOpDmx);
        QCOMPARE(portAddress(packet), expectedPorts[i]);
        // All packets of one frame share that frame's sequence number: 1 for the first three
        // packets and 2 for the next three.
        QCOMPARE(byteAt(packet, kSequence), std::uint8_t(i < 3 ? 1 : 2));
        QCOMPARE(u16At(packet, kLength), std::uint16_t{kDMXSlots});
        // Slots only: the start code does not travel over Art-Net.
        QCOMPARE(packet.mid(kData), QByteArray(reinterpret_cast<const char*>(levels.data() + 1), kDMXSlots));
    }
    // TakeFrameCount counts frames, not packets, so two frames give 2 here even though six packets
    // went out.
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 2);
    QCOMPARE(engine.dm.LastSentSequence(), 2);
    engine.dm.OutputOff();
}

void TestArtnetOutput::aHandEditedRangeIsCut_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("sent");

    // Each row gives the range as set and the Port-Addresses expected on the wire, in the order
    // they are sent.
    QTest::newRow("one Port-Address") << 7 << 7 << QList<int>{7};
    QTest::newRow("inverted: none") << 9 << 3 << QList<int>{};
    // 0 to 100 is cut to its first sixteen Port-Addresses, 0 to 15.
    QTest::newRow("longer than sixteen: the first sixteen")
        << 0 << 100 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // 32767 is the largest 15-bit Port-Address, so 32765 to 40000 sends three packets.
    QTest::newRow("beyond 15 bits: up to 32767") << 32765 << 40000 << QList<int>{32765, 32766, 32767};
}

void TestArtnetOutput::aHandEditedRangeIsCut()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, sent);

    UdpReceiver node;
    Engine engine(node.port());
    // Set past the reader's limits, as a caller of the engine might.
    engine.portAddresses(first, last);
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    QList<int> seen;
    for (const QByteArray& packet : node.receiveAll())
        seen << portAddress(packet);
    QCOMPARE(seen, sent);
    // An empty range still counts as a frame, as an empty DDP block range does.
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 1);
}

void TestArtnetOutput::frameLength_data()
{
    QTest::addColumn<bool>("shortFrame");
    QTest::addColumn<int>("endChannel");
    QTest::addColumn<int>("length");

    // A full frame ignores EndChannel and always carries 512 slots.
    QTest::newRow("full frame") << false << 100 << 512;
    QTest::newRow("short frame of 100 slots") << true << 100 << 100;
    // 101 slots go out with a length of 102, the last byte being zero.
    QTest::newRow("an odd short frame is padded to even") << true << 101 << 102;
    QTest::newRow("one slot goes out as the shortest length, 2") << true << 1 << 2;
}

void TestArtnetOutput::frameLength()
{
    QFETCH(bool, shortFrame);
    QFETCH(int, endChannel);
    QFETCH(int, length);

    UdpReceiver node;
    Engine engine(node.port());
    engine.dm.Settings().ShortFrame = shortFrame;
    engine.dm.Settings().EndChannel = endChannel;
    // This call's ApplySettings also takes up the ShortFrame and EndChannel set just above.
    engine.portAddresses(0, 0);
    const std::uint8_t level = 0x5A;
    engine.dm.LiveFrame().SetAllSlots(level);
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    const auto packet = node.receive();
    QVERIFY(packet);
    // 18 bytes of header come before the data, so the row with 101 slots gives a 120-byte packet.
    QCOMPARE(packet->size(), kData + length);
    QCOMPARE(int{u16At(*packet, kLength)}, length);
    // Every slot of the frame carries its level; the padding of an odd frame is zero.
    const int slots = shortFrame ? endChannel : kDMXSlots;
    QCOMPARE(packet->mid(kData, slots), QByteArray(slots, char{level}));
    // The padding is length minus slots: 1 byte for 101 slots, and none for 100 slots or a full
    // frame.
    QCOMPARE(packet->mid(kData + slots), QByteArray(length - slots, '\0'));
}

void TestArtnetOutput::syncWithoutAnAdapterIsNotSentToTheNode()
{
    // ArtSync is broadcast on an adapter's network (tested in a namespace of its own); sent to one node it would
    // hold that node while the others run free, so without an adapter none goes out.
    UdpReceiver node;
    Engine engine(node.port());
    engine.portAddresses(1, 2);
    // The E131Sync setting is switched on here; even so, with the node as a unicast destination,
    // no ArtSync arrives.
    engine.dm.Settings().E131Sync = true;
    engine.dm.ApplySettings();
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    engine.frame();
    QList<std::uint16_t> opCodes;
    for (const QByteArray& packet : node.receiveAll())
        opCodes << opCode(packet);
    // Two frames to Port-Addresses 1 and 2 give four ArtDmx packets and no kOpSync.
    QCOMPARE(opCodes, (QList<std::uint16_t>{kOpDmx, kOpDmx, kOpDmx, kOpDmx}));
}

void TestArtnetOutput::withoutADestinationOutputStaysOff_data()
{
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");

    // %1 is filled with the reason the unicast address cannot be used; broadcast rows have
    // messages of their own.
    const QString unset = QStringLiteral("The Art-Net node's address must be set in the settings window; %1.");
    QTest::newRow("the default 0.0.0.0, which reaches this machine")
        << false << "0.0.0.0" << unset.arg(QStringLiteral("it is 0.0.0.0"));
    QTest::newRow("a host name") << false << "localhost"
                                 << unset.arg(QStringLiteral("\"localhost\" is not an IPv4 address"));
    QTest::newRow("the limited broadcast, which would leave by every adapter")
        << false << "255.255.255.255"
        << unset.arg(QStringLiteral("255.255.255.255 would reach every network of this machine; choose Broadcast and "
                                    "an adapter instead"));
    QTest::newRow("broadcast without an adapter")
        << true << ""
        << "Choose the network adapter whose network Art-Net is broadcast to in the settings window.";
    QTest::newRow("broadcast by an adapter that is not there")
        << true << "zz9"
        << "The network adapter \"zz9\" chosen for Art-Net broadcast is not available (it is gone, switched off or "
           "without an IPv4 network); choose another in the settings window.";
    // Loopback has no network to broadcast to.
    QTest::newRow("broadcast by loopback")
        << true << "lo"
        << "The network adapter \"lo\" chosen for Art-Net broadcast is not available (it is gone, switched off or "
           "without an IPv4 network); choose another in the settings window.";
}

// Each row must make OutputOn fail with exactly the given reason, leave output disabled, and send
// nothing when a frame is then pushed.
void TestArtnetOutput::withoutADestinationOutputStaysOff()
{
    QFETCH(bool, broadcast);
    QFETCH(QString, target);
    QFETCH(QString, error);

    UdpReceiver node;
    Engine engine(node.port());
    engine.dm.Settings().ArtnetDestination =
        broadcast ? TArtnetDestination::adBroadcast : TArtnetDestination::adUnicast;
    (broadcast ? engine.dm.Settings().ArtnetInterface : engine.dm.Settings().ArtnetAddress) = target;
    engine.dm.ApplySettings();
    QString reason;
    QVERIFY(!engine.dm.OutputOn(&reason));
    QCOMPARE(reason, error);
    QVERIFY(!engine.dm.OutputEnabled());
    engine.frame();
    // The 100 passed to receive is a wait in milliseconds; no datagram must arrive within it.
    QVERIFY(!node.receive(100));
}

void TestArtnetOutput::aDestinationLostWhileSendingIsReported_data()
{
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("failure");

    // These texts differ from those that OutputOn returns; they arrive as the SendFailed argument
    // while output is already running.
    QTest::newRow("an adapter that is not there (any more)")
        << true << "zz9"
        << "Art-Net cannot be broadcast by network adapter zz9: it is gone, switched off or without an IPv4 network";
    QTest::newRow("broadcast with no adapter") << true << ""
                                               << "Art-Net broadcast has no network adapter to leave by";
    QTest::newRow("the limited broadcast")
        << false << "255.255.255.255"
        << "Art-Net is not sent to 255.255.255.255, which would leave by every network adapter";
}

void TestArtnetOutput::aDestinationLostWhileSendingIsReported()
{
    QFETCH(bool, broadcast);
    QFETCH(QString, target);
    QFETCH(QString, failure);

    UdpReceiver node;
    Engine engine(node.port());
    QSignalSpy failures(&engine.dm, &Tdm::SendFailed);
    QVERIFY(engine.dm.OutputOn());
    // Set while output runs, as a settings change passes it on: the operator is told why, once, and nothing goes.
    engine.dm.Settings().ArtnetDestination =
        broadcast ? TArtnetDestination::adBroadcast : TArtnetDestination::adUnicast;
    (broadcast ? engine.dm.Settings().ArtnetInterface : engine.dm.Settings().ArtnetAddress) = target;
    engine.dm.ApplySettings();
    engine.frame();
    engine.frame();
    // QTRY_COMPARE polls while the event loop runs, because the signal may come after frame()
    // returns; two frames that both fail still give a single report.
    QTRY_COMPARE(failures.count(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), failure);
    QVERIFY(!node.receive(100));
    // Frames that could not be sent are not counted.
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 0);

    // Back to the node: frames arrive again, and that is told too.
    engine.dm.Settings().ArtnetDestination = TArtnetDestination::adUnicast;
    engine.dm.Settings().ArtnetAddress = QStringLiteral("127.0.0.1");
    engine.dm.ApplySettings();
    engine.frame();
    QVERIFY(node.receive());
    QTRY_COMPARE(failures.count(), 2);
    // An empty string in SendFailed marks the failure as over.
    QCOMPARE(failures.at(1).at(0).toString(), QString());
    engine.dm.OutputOff();
}

QTEST_GUILESS_MAIN(TestArtnetOutput)
#include "test_artnet_output.moc"
