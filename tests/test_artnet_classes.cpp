#include "transport/artnet_classes.h"

#include "tests/support/bytes.h"

#include <QTest>

#include <array>

namespace {
// Slot n holds n mod 251, so a packet shifted by one slot cannot match; the start code is a value no slot
// near the front holds, so a packet that sends it is caught.
TDMXArray framePattern()
{
    TDMXArray frame{};
    frame[0] = 0xCC;
    for (std::size_t n = 1; n < frame.size(); ++n)
        frame[n] = static_cast<std::uint8_t>(n % 251);
    return frame;
}

template <std::size_t N>
QByteArray toBytes(const std::array<std::uint8_t, N>& buffer, std::size_t length)
{
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(length));
}

// The 18-byte ArtDmx header, by hand.
QByteArray dmxHeader(int sequence, int subUni, int net, int length)
{
    QByteArray p;
    p += QByteArray("Art-Net\0", 8);          // ID, with its zero
    p += bytes({0x00, 0x50});                 // OpCode ArtDmx, low byte first
    p += bytes({0x00, 0x0E});                 // protocol version 14, high byte first
    p += bytes({sequence});                   // sequence
    p += bytes({0x00});                       // physical input port
    p += bytes({subUni});                     // SubUni: low 8 bits of the Port-Address
    p += bytes({net});                        // Net: its top 7 bits
    p += bytes({length >> 8, length & 0xFF}); // data length, high byte first
    return p;
}

// An ArtPollReply as a node writes it, with the fields a test changes.
struct ReplyFields {
    int Size = 239; // Art-Net 4's full reply
    QByteArray Id = QByteArray("Art-Net\0", 8);
    QByteArray OpCode = bytes({0x00, 0x21});
    int NetSwitch = 0x12;
    int SubSwitch = 0x04;
    QByteArray ShortName = "Dimmer rack";
    QByteArray LongName = "Dimmer rack, stage left";
    int NumPortsHi = 0;
    int NumPortsLo = 3;
    std::array<int, 4> PortTypes = {0x80, 0x40, 0xC0, 0x80}; // output, input only, both, and one unlisted
    std::array<int, 4> SwOut = {0x3, 0x5, 0x7, 0x9};
    int BindIndex = 2;
};

QByteArray reply(const ReplyFields& f)
{
    QByteArray p(239, '\0');
    p.replace(0, 8, f.Id);                                   // ID
    p.replace(8, 2, f.OpCode);                               // OpCode, low byte first
    p.replace(10, 4, bytes({10, 9, 9, 9}));                  // the IP the node claims, not where it sends from
    p.replace(14, 2, bytes({0x36, 0x19}));                   // port 6454, low byte first
    p.replace(16, 2, bytes({0x01, 0x00}));                   // firmware version
    p[18] = static_cast<char>(f.NetSwitch);                  // NetSwitch
    p[19] = static_cast<char>(f.SubSwitch);                  // SubSwitch
    p.replace(26, f.ShortName.size(), f.ShortName);          // ShortName[18]
    p.replace(44, f.LongName.size(), f.LongName);            // LongName[64]
    p.replace(108, 17, QByteArray("#0001 [0001] Ok\0", 17)); // NodeReport[64]
    p[172] = static_cast<char>(f.NumPortsHi);                // NumPorts, high byte
    p[173] = static_cast<char>(f.NumPortsLo);                // NumPorts, low byte
    for (int i = 0; i < 4; ++i) {
        p[174 + i] = static_cast<char>(f.PortTypes[i]); // PortTypes[4]
        p[182 + i] = '\x80';                            // GoodOutputA[4]: data being output
        p[190 + i] = static_cast<char>(f.SwOut[i]);     // SwOut[4]
    }
    p[211] = static_cast<char>(f.BindIndex); // BindIndex
    if (f.Size <= p.size())
        p.truncate(f.Size);
    else
        p += QByteArray(f.Size - p.size(), '\x5A');
    return p;
}

QByteArray replyWith(void (*change)(ReplyFields&))
{
    ReplyFields f;
    change(f);
    return reply(f);
}

constexpr std::uint32_t kSender = 0x0A000007; // 10.0.0.7
} // namespace

Q_DECLARE_METATYPE(std::vector<std::uint16_t>)

class TestArtnetClasses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void artDmx_data();
    void artDmx();
    void artSync();
    void artPoll();
    void pollReply_data();
    void pollReply();
    void targetedArtPoll();
    void controllerReply();
    void pollRead_data();
    void pollRead();
};

void TestArtnetClasses::artDmx_data()
{
    QTest::addColumn<int>("sequence");
    QTest::addColumn<int>("portAddress");
    QTest::addColumn<int>("slots");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("data");

    const TDMXArray frame = framePattern();
    const QByteArray allSlots(reinterpret_cast<const char*>(frame.data()) + 1, kDMXSlots);

    QTest::newRow("512 slots go out whole, without the start code")
        << 1 << 0 << 512 << dmxHeader(0x01, 0x00, 0x00, 512) << allSlots;
    QTest::newRow("511 slots are followed by one zero to an even 512")
        << 2 << 0 << 511 << dmxHeader(0x02, 0x00, 0x00, 512) << QByteArray(allSlots.left(511) + '\0');
    QTest::newRow("3 slots are followed by one zero to an even 4")
        << 3 << 0x0123 << 3 << dmxHeader(0x03, 0x23, 0x01, 4) << bytes({1, 2, 3, 0});
    QTest::newRow("2 slots need no padding") << 4 << 0 << 2 << dmxHeader(0x04, 0x00, 0x00, 2) << bytes({1, 2});
    QTest::newRow("1 slot is padded to the least length, 2")
        << 5 << 0 << 1 << dmxHeader(0x05, 0x00, 0x00, 2) << bytes({1, 0});
    QTest::newRow("no slots at all send the first one")
        << 6 << 0 << 0 << dmxHeader(0x06, 0x00, 0x00, 2) << bytes({1, 0});
    QTest::newRow("more than 512 slots send 512") << 7 << 0 << 600 << dmxHeader(0x07, 0x00, 0x00, 512) << allSlots;
    QTest::newRow("Port-Address 32767: SubUni 0xFF, Net 0x7F")
        << 255 << 32767 << 2 << dmxHeader(0xFF, 0xFF, 0x7F, 2) << bytes({1, 2});
    QTest::newRow("a Port-Address above 32767 is held at 32767, not wrapped")
        << 8 << 40000 << 2 << dmxHeader(0x08, 0xFF, 0x7F, 2) << bytes({1, 2});
    QTest::newRow("Port-Address 0x1234 splits at bit 8, not at a nibble")
        << 9 << 0x1234 << 2 << dmxHeader(0x09, 0x34, 0x12, 2) << bytes({1, 2});
}

void TestArtnetClasses::artDmx()
{
    QFETCH(int, sequence);
    QFETCH(int, portAddress);
    QFETCH(int, slots);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, data);

    std::array<std::uint8_t, artnet::kMaxDmxPacketSize> buffer{};
    buffer.fill(0xEE); // every byte of the packet must be written, none left from before
    const std::size_t length = buildArtDmx(static_cast<std::uint8_t>(sequence), static_cast<std::uint16_t>(portAddress),
                                           framePattern(), slots, buffer);
    QCOMPARE(qsizetype(length), header.size() + data.size());
    VERIFY_SAME_BYTES(toBytes(buffer, length), QByteArray(header + data));
    // Nothing is written past the packet.
    QCOMPARE(toBytes(buffer, buffer.size()).mid(qsizetype(length)),
             QByteArray(qsizetype(buffer.size() - length), '\xEE'));
}

void TestArtnetClasses::artSync()
{
    std::array<std::uint8_t, artnet::kSyncPacketSize> buffer{};
    buffer.fill(0xEE);
    const std::size_t length = buildArtSync(buffer);
    VERIFY_SAME_BYTES(toBytes(buffer, length), QByteArray(QByteArray("Art-Net\0", 8) // ID
                                                          + bytes({0x00, 0x52})      // OpCode ArtSync, low byte first
                                                          + bytes({0x00, 0x0E})      // protocol version 14
                                                          + bytes({0x00})            // Aux1
                                                          + bytes({0x00})));         // Aux2
}

void TestArtnetClasses::artPoll()
{
    std::array<std::uint8_t, artnet::kPollPacketSize> buffer{};
    buffer.fill(0xEE);
    const std::size_t length = buildArtPoll(buffer);
    VERIFY_SAME_BYTES(toBytes(buffer, length), QByteArray(QByteArray("Art-Net\0", 8) // ID
                                                          + bytes({0x00, 0x20})      // OpCode ArtPoll, low byte first
                                                          + bytes({0x00, 0x0E})      // protocol version 14
                                                          + bytes({0x00})            // flags: one reply, no diagnostics
                                                          + bytes({0x00})));         // diagnostics priority
}

void TestArtnetClasses::pollReply_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("bindIndex");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("longName");
    QTest::addColumn<std::vector<std::uint16_t>>("outputs");

    const QString shortName = QStringLiteral("Dimmer rack");
    const QString longName = QStringLiteral("Dimmer rack, stage left");
    // Net 0x12, Sub-Net 4: ports 1 and 3 output universes 3 and 7; port 2 only inputs.
    const std::vector<std::uint16_t> outputs = {0x1243, 0x1247};

    QTest::newRow("a full reply: two output ports, an input-only port, one port past NumPorts")
        << reply({}) << true << 2 << shortName << longName << outputs;
    QTest::newRow("a reply ending at SwOut has no BindIndex: the root device")
        << replyWith([](ReplyFields& f) { f.Size = 194; }) << true << 1 << shortName << longName << outputs;
    QTest::newRow("BindIndex 0 of an older node is the root device")
        << replyWith([](ReplyFields& f) { f.BindIndex = 0; }) << true << 1 << shortName << longName << outputs;
    QTest::newRow("a datagram of 9000 bytes is read up to its fields, the rest ignored")
        << replyWith([](ReplyFields& f) { f.Size = 9000; }) << true << 2 << shortName << longName << outputs;
    QTest::newRow("switch bits beyond Net's 7 and Sub-Net's and SwOut's 4 are dropped")
        << replyWith([](ReplyFields& f) {
               f.NetSwitch = 0x92;
               f.SubSwitch = 0xF4;
               f.SwOut = {0xA3, 0x05, 0xF7, 0x09};
           })
        << true << 2 << shortName << longName << outputs;
    QTest::newRow("NumPorts claiming 200 ports reads the four a reply holds")
        << replyWith([](ReplyFields& f) { f.NumPortsLo = 200; }) << true << 2 << shortName << longName
        << std::vector<std::uint16_t>{0x1243, 0x1247, 0x1249};
    QTest::newRow("NumPorts' high byte is not a port count") << replyWith([](ReplyFields& f) {
        f.NumPortsHi = 1;
        f.NumPortsLo = 1;
    }) << true << 2 << shortName << longName << std::vector<std::uint16_t>{0x1243};
    QTest::newRow("no ports: a node with nothing to output")
        << replyWith([](ReplyFields& f) { f.NumPortsLo = 0; }) << true << 2 << shortName << longName
        << std::vector<std::uint16_t>{};
    QTest::newRow("names that fill their fields without a zero stop at the field's end")
        << replyWith([](ReplyFields& f) {
               f.ShortName = "ABCDEFGHIJKLMNOPQR";
               f.LongName = QByteArray(63, 'l') + 'L';
           })
        << true << 2 << QStringLiteral("ABCDEFGHIJKLMNOPQR") << QString(QString(63, u'l') + u'L') << outputs;
    QTest::newRow("control characters in names show as spaces, Latin-1 letters as themselves")
        << replyWith([](ReplyFields& f) {
               f.ShortName = "\tDim\x01mer\n";
               f.LongName = "Caf\xE9\x7F"
                            "bar\x85"
                            "stage\x1B";
           })
        << true << 2 << QStringLiteral("Dim mer") << QStringLiteral("Caf\u00E9 bar stage") << outputs;

    const std::vector<std::uint16_t> none;
    QTest::newRow("one byte short of SwOut")
        << replyWith([](ReplyFields& f) { f.Size = 193; }) << false << 0 << QString() << QString() << none;
    QTest::newRow("an empty datagram") << QByteArray() << false << 0 << QString() << QString() << none;
    QTest::newRow("a foreign ID") << replyWith([](ReplyFields& f) { f.Id = QByteArray("Art-Nex\0", 8); }) << false << 0
                                  << QString() << QString() << none;
    QTest::newRow("an ID without its zero")
        << replyWith([](ReplyFields& f) { f.Id = "Art-Net!"; }) << false << 0 << QString() << QString() << none;
    QTest::newRow("an ArtPoll, as our own comes back on a broadcast") << replyWith([](ReplyFields& f) {
        f.OpCode = bytes({0x00, 0x20});
    }) << false << 0 << QString() << QString() << none;
    QTest::newRow("the reply opcode written high byte first") << replyWith([](ReplyFields& f) {
        f.OpCode = bytes({0x21, 0x00});
    }) << false << 0 << QString() << QString() << none;
}

void TestArtnetClasses::pollReply()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, accepted);
    QFETCH(int, bindIndex);
    QFETCH(QString, shortName);
    QFETCH(QString, longName);
    QFETCH(std::vector<std::uint16_t>, outputs);

    // A refused datagram leaves what was there.
    const TArtnetNodeReply before{0x7F000009, 9, QStringLiteral("before"), QStringLiteral("before"), {1}};
    TArtnetNodeReply node = before;
    const bool parsed = parseArtPollReply(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                                          static_cast<std::size_t>(datagram.size()), kSender, &node);
    QCOMPARE(parsed, accepted);
    if (!accepted) {
        QVERIFY(node == before);
        return;
    }
    QCOMPARE(node.Address, kSender); // where it came from, not the IP it claims
    QCOMPARE(int(node.BindIndex), bindIndex);
    QCOMPARE(node.ShortName, shortName);
    QCOMPARE(node.LongName, longName);
    QCOMPARE(node.Outputs, outputs);
}

void TestArtnetClasses::targetedArtPoll()
{
    std::array<std::uint8_t, artnet::kTargetedPollPacketSize> buffer{};
    buffer.fill(0xEE);
    const std::size_t length = buildTargetedArtPoll(0x0123, 0x7FFF, buffer);
    VERIFY_SAME_BYTES(toBytes(buffer, length), QByteArray(QByteArray("Art-Net\0", 8) // ID
                                                          + bytes({0x00, 0x20})      // OpCode ArtPoll, low byte first
                                                          + bytes({0x00, 0x0E})      // protocol version 14
                                                          + bytes({0x20})            // flags: targeted mode
                                                          + bytes({0x00})            // diagnostics priority
                                                          + bytes({0x7F, 0xFF})      // top Port-Address, high first
                                                          + bytes({0x01, 0x23})      // bottom Port-Address
                                                          + bytes({0x00, 0x00})      // ESTA manufacturer: none
                                                          + bytes({0x00, 0xFF})));   // OEM: unknown
}

void TestArtnetClasses::controllerReply()
{
    TArtnetControllerInfo info;
    info.Address = 0x0A010001; // 10.1.0.1
    info.Mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x11};
    info.ShortName = "Orvel_Tester";
    info.LongName = "Tarnwick Orvel_Tester DMX512 tester";
    info.Replies = 12345;
    std::array<std::uint8_t, artnet::kPollReplySize> buffer{};
    buffer.fill(0xEE);
    const std::size_t length = buildArtPollReply(info, buffer);

    const auto field = [](const QByteArray& text, int size) -> QByteArray {
        return text + QByteArray(size - text.size(), '\0');
    };
    QByteArray expected;
    expected += QByteArray("Art-Net\0", 8);                       // 0: ID
    expected += bytes({0x00, 0x21});                              // 8: OpCode ArtPollReply, low byte first
    expected += bytes({10, 1, 0, 1});                             // 10: IP address
    expected += bytes({0x36, 0x19});                              // 14: port 6454, low byte first
    expected += bytes({0x00, 0x00});                              // 16: firmware version
    expected += bytes({0x00, 0x00});                              // 18: NetSwitch, SubSwitch
    expected += bytes({0x00, 0xFF});                              // 20: OEM unknown, high byte first
    expected += bytes({0x00});                                    // 22: UBEA version
    expected += bytes({0x00});                                    // 23: Status1
    expected += bytes({0x00, 0x00});                              // 24: ESTA manufacturer: none
    expected += field("Orvel_Tester", 18);                        // 26: short name
    expected += field("Tarnwick Orvel_Tester DMX512 tester", 64); // 44: long name
    expected += field("#0001 [2345] Controller ready", 64);       // 108: node report, replies counted mod 10000
    expected += bytes({0x00, 0x00});                              // 172: NumPorts: none
    expected += QByteArray(4, '\0');                              // 174: PortTypes
    expected += QByteArray(4, '\0');                              // 178: GoodInput
    expected += QByteArray(4, '\0');                              // 182: GoodOutputA
    expected += QByteArray(4, '\0');                              // 186: SwIn
    expected += QByteArray(4, '\0');                              // 190: SwOut
    expected += bytes({0x00, 0x00, 0x00});                        // 194: AcnPriority, SwMacro, SwRemote
    expected += bytes({0x00, 0x00, 0x00});                        // 197: spare
    expected += bytes({0x01});                                    // 200: style StController
    expected += bytes({0x02, 0x00, 0x00, 0x00, 0x00, 0x11});      // 201: MAC, high byte first
    expected += bytes({10, 1, 0, 1});                             // 207: BindIp: the root device
    expected += bytes({0x01});                                    // 211: BindIndex: the root device
    expected += bytes({0x08});                                    // 212: Status2: 15-bit Port-Addresses
    expected += QByteArray(239 - 213, '\0');                      // 213: GoodOutputB, Status3, UID, user, filler
    VERIFY_SAME_BYTES(toBytes(buffer, length), expected);

    // Names too long for their fields are cut and stay zero-terminated.
    info.ShortName = QByteArray(30, 'S');
    info.LongName = QByteArray(90, 'L');
    buildArtPollReply(info, buffer);
    const QByteArray cut = toBytes(buffer, length);
    VERIFY_SAME_BYTES(cut.mid(26, 18), QByteArray(17, 'S') + QByteArray(1, '\0'));
    VERIFY_SAME_BYTES(cut.mid(44, 64), QByteArray(63, 'L') + QByteArray(1, '\0'));
    // What this program sends, discovery reads as a node without outputs.
    TArtnetNodeReply read;
    QVERIFY(parseArtPollReply(buffer.data(), length, info.Address, &read));
    QVERIFY(read.Outputs.empty());
}

void TestArtnetClasses::pollRead_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("targeted");

    const QByteArray classic = QByteArray("Art-Net\0", 8) + bytes({0x00, 0x20, 0x00, 0x0E, 0x02, 0x00});
    const QByteArray range = bytes({0x00, 0x20, 0x00, 0x10}); // top 0x20, bottom 0x10
    QTest::newRow("a 14-byte poll is answered") << classic << true << false;
    QTest::newRow("a 22-byte poll without targeted mode") << classic + range + bytes({0, 0, 0, 0}) << true << false;
    QTest::newRow("a targeted poll with its range")
        << QByteArray(classic).replace(12, 1, bytes({0x20})) + range + bytes({0, 0, 0, 0}) << true << true;
    QTest::newRow("targeted mode without a range is an older poll")
        << QByteArray(classic).replace(12, 1, bytes({0x20})) << true << false;
    QTest::newRow("a 13-byte poll is too short") << classic.left(13) << false << false;
    QTest::newRow("another opcode") << QByteArray(classic).replace(9, 1, bytes({0x21})) << false << false;
    QTest::newRow("a foreign ID") << QByteArray(classic).replace(0, 3, "Art").replace(0, 1, "a") << false << false;
}

void TestArtnetClasses::pollRead()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, accepted);
    QFETCH(bool, targeted);

    TArtnetPoll poll;
    const bool parsed = parseArtPoll(std::span(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                                               static_cast<std::size_t>(datagram.size())),
                                     &poll);
    QCOMPARE(parsed, accepted);
    QCOMPARE(poll.Targeted, targeted);
    if (targeted) {
        QCOMPARE(poll.Top, std::uint16_t{0x0020});
        QCOMPARE(poll.Bottom, std::uint16_t{0x0010});
    }
}

QTEST_APPLESS_MAIN(TestArtnetClasses)
#include "test_artnet_classes.moc"
