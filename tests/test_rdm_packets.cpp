// E1.20 packets byte by byte: requests as a device expects them, answers read defensively, the discovery
// response's encoding and its collisions.
#include "support/bytes.h"
#include "transport/rdm_packets.h"

#include <QTest>

#include <vector>

namespace {
// Controller UID, manufacturer 0x454E and device 0x00123456. On the wire it takes six bytes,
// manufacturer first, both parts big-endian, as the golden packets show with 45 4E 00 12 34 56.
constexpr TRdmUid kController{0x454E, 0x00123456};
// Device UID 7A70:00000001. It is the destination of every request below and the source of the
// ACK.
constexpr TRdmUid kDevice{0x7A70, 0x00000001};

// Copies the library's std::vector output into a QByteArray so it can be compared with the golden
// bytes built by bytes().
QByteArray toBytes(const std::vector<std::uint8_t>& data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// The reverse of toBytes: it feeds golden or damaged bytes to the readers, which take std::vector.
std::vector<std::uint8_t> fromBytes(const QByteArray& data)
{
    return {data.begin(), data.end()};
}

// SET DMX_START_ADDRESS 42 to the device: the packet every test below bends.
const QByteArray kSetStartAddress = bytes({
    0xCC, 0x01, 0x1A,                   // start code, sub-start code, message length 26
    0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, // destination
    0x45, 0x4E, 0x00, 0x12, 0x34, 0x56, // source
    0x06, 0x01, 0x00,                   // transaction 6, port 1, message count
    0x00, 0x00,                         // root device
    0x30, 0x00, 0xF0, 0x02,             // SET, DMX_START_ADDRESS, 2 bytes
    0x00, 0x2A,                         // 42
    0x04, 0x54,                         // checksum
});
} // namespace

Q_DECLARE_METATYPE(TRdmPacket)
Q_DECLARE_METATYPE(TRdmReadError)
Q_DECLARE_METATYPE(TDiscoveryAnswer)

class TestRdmPackets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestsMatchTheGoldenBytes_data();
    void requestsMatchTheGoldenBytes();
    void tooMuchParameterDataBuildsNothing();
    void anAnswerIsReadBack();
    void damagedPacketsAreRefused_data();
    void damagedPacketsAreRefused();
    void discoveryResponseMatchesTheGoldenBytes();
    void discoveryResponsesAreDecoded_data();
    void discoveryResponsesAreDecoded();
    void broadcastAndVendorcastReachTheirDevices();
    void nackReasonsAreNamed_data();
    void nackReasonsAreNamed();
    void deviceInfoIsReadOnlyAtItsSize();
    void labelsAreBoundedAndPlain();
};

// Each row pairs a packet with the exact bytes it must become. The checksum is the 16-bit sum of
// every byte before it: for GET DEVICE_INFO the 24 header bytes add up to 901, which is sent as
// 0x03 0x85.
void TestRdmPackets::requestsMatchTheGoldenBytes_data()
{
    QTest::addColumn<TRdmPacket>("packet");
    QTest::addColumn<QByteArray>("expected");

    // The fields in order are destination, source, transaction, port, message count, sub-device,
    // command class, PID and parameter data. Empty data gives parameter length 0 and message
    // length 24.
    TRdmPacket get{kDevice, kController, 5, 1, 0, rdm::kRootDevice, rdm::kGetCommand, rdm::kPidDeviceInfo, {}};
    QTest::newRow("GET DEVICE_INFO: 24-byte header, no data, checksum over all")
        << get << bytes({0xCC, 0x01, 0x18, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x45, 0x4E, 0x00, 0x12,
                         0x34, 0x56, 0x05, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x60, 0x00, 0x03, 0x85});
    // Compared with the GET, this packet has transaction 6, SET, DMX_START_ADDRESS, length 26 and
    // two data bytes. These raise the sum to 0x0454, the checksum at the end of kSetStartAddress.
    TRdmPacket set{kDevice,     kController, 6, 1, 0, rdm::kRootDevice, rdm::kSetCommand, rdm::kPidDmxStartAddress,
                   {0x00, 0x2A}};
    QTest::newRow("SET DMX_START_ADDRESS 42: parameter big-endian") << set << kSetStartAddress;
    // Source and destination swap for the answer, and the port field carries rdm::kAck, which is
    // written as 0x00.
    TRdmPacket ack{
        kController, kDevice, 6, rdm::kAck, 0, rdm::kRootDevice, rdm::kSetCommandResponse, rdm::kPidDmxStartAddress,
        {}};
    QTest::newRow("its ACK: response type in the port field")
        << ack << bytes({0xCC, 0x01, 0x18, 0x45, 0x4E, 0x00, 0x12, 0x34, 0x56, 0x7A, 0x70, 0x00, 0x00,
                         0x00, 0x01, 0x06, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00, 0xF0, 0x00, 0x04, 0x26});
}

void TestRdmPackets::requestsMatchTheGoldenBytes()
{
    QFETCH(TRdmPacket, packet);
    QFETCH(QByteArray, expected);
    // The whole arrays are compared, so a stray trailing byte or a missing byte fails even when
    // the prefix matches.
    VERIFY_SAME_BYTES(toBytes(rdmPacketBytes(packet)), expected);
}

// At exactly rdm::kMaxParameterData bytes the packet fills rdm::kMaxPacketSize. With one byte more
// the builder returns an empty vector instead of a truncated packet.
void TestRdmPackets::tooMuchParameterDataBuildsNothing()
{
    TRdmPacket packet{kDevice, kController, 1, 1, 0, 0, rdm::kSetCommand, rdm::kPidDeviceLabel, {}};
    packet.Data.assign(rdm::kMaxParameterData, 'a');
    QCOMPARE(rdmPacketBytes(packet).size(), rdm::kMaxPacketSize);
    packet.Data.push_back('a');
    QVERIFY(rdmPacketBytes(packet).empty());
}

void TestRdmPackets::anAnswerIsReadBack()
{
    TRdmPacket read;
    QCOMPARE(readRdmPacket(fromBytes(kSetStartAddress), &read), TRdmReadError::reNone);
    QCOMPARE(read.Destination, kDevice);
    QCOMPARE(read.Source, kController);
    QCOMPARE(read.Transaction, 6);
    QCOMPARE(read.CommandClass, rdm::kSetCommand);
    QCOMPARE(read.Pid, rdm::kPidDmxStartAddress);
    // The data bytes 0x00 0x2A, read big-endian, give 42.
    QCOMPARE(readU16Parameter(read.Data), std::optional<std::uint16_t>(42));

    // A line may carry a byte past the checksum: the packet still counts.
    QCOMPARE(readRdmPacket(fromBytes(kSetStartAddress + bytes({0x00})), &read), TRdmReadError::reNone);
}

// The golden packet is 28 bytes: a 24-byte header, 2 data bytes and a 2-byte checksum. Each row
// damages one part and names the error that must come back.
void TestRdmPackets::damagedPacketsAreRefused_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<TRdmReadError>("error");

    QTest::newRow("nothing") << QByteArray() << TRdmReadError::reShort;
    // 20 bytes end inside the 24-byte header.
    QTest::newRow("cut off in the header") << kSetStartAddress.left(20) << TRdmReadError::reShort;
    // 26 bytes cover everything the message length counts, but the checksum is missing. The packet
    // is therefore reported as short, not as a checksum error.
    QTest::newRow("checksum missing") << kSetStartAddress.left(26) << TRdmReadError::reShort;
    QByteArray startCode = kSetStartAddress;
    startCode[0] = 0x00;
    QTest::newRow("DMX start code, not RDM") << startCode << TRdmReadError::reNotRdm;
    QByteArray subStart = kSetStartAddress;
    subStart[1] = 0x02;
    QTest::newRow("unknown sub-start code") << subStart << TRdmReadError::reNotRdm;
    QByteArray length = kSetStartAddress;
    // A length of 25 leaves one byte for data, while the parameter length byte says 2.
    length[2] = 0x19;
    QTest::newRow("message length disagrees with parameter length") << length << TRdmReadError::reNotRdm;
    QByteArray tooShortLength = kSetStartAddress;
    // 16 is below the 24 header bytes that the message length must at least cover.
    tooShortLength[2] = 0x10;
    QTest::newRow("message length below the header") << tooShortLength << TRdmReadError::reNotRdm;
    QByteArray checksum = kSetStartAddress;
    // Index 27 is the low checksum byte.
    checksum[27] = static_cast<char>(checksum[27] + 1);
    QTest::newRow("checksum off by one") << checksum << TRdmReadError::reBadChecksum;
    QByteArray data = kSetStartAddress;
    // Index 25 is the low data byte: 42 becomes 43, and the stored checksum no longer matches.
    data[25] = 0x2B;
    QTest::newRow("a data byte changed on the way") << data << TRdmReadError::reBadChecksum;
}

void TestRdmPackets::damagedPacketsAreRefused()
{
    QFETCH(QByteArray, packet);
    QFETCH(TRdmReadError, error);
    TRdmPacket read;
    // A marker PID: it must still read 0x1234 after a refused read, which proves that a failed
    // read leaves the output packet untouched.
    read.Pid = 0x1234;
    QCOMPARE(readRdmPacket(fromBytes(packet), &read), error);
    QCOMPARE(read.Pid, 0x1234);
}

// The discovery answer has no start code. It is up to seven 0xFE preamble bytes, the 0xAA
// separator, then each UID byte sent twice, once OR-ed with 0xAA and once with 0x55, followed by
// the checksum encoded the same way. For example, 0x12 becomes 0xBA 0x57, and ANDing the pair
// gives 0x12 back.
void TestRdmPackets::discoveryResponseMatchesTheGoldenBytes()
{
    std::array<std::uint8_t, rdm::kMaxDiscoveryResponseSize> out{};
    // A preamble of 7 bytes gives 7 + 1 + 12 + 4 = 24 bytes.
    const std::size_t size = encodeDiscoveryResponse(TRdmUid{0x1234, 0x56789ABC}, 7, out);
    VERIFY_SAME_BYTES(toBytes({out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)}),
                      bytes({0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, // preamble
                             0xAA,                                     // separator
                             0xBA, 0x57, 0xBE, 0x75, 0xFE, 0x57,       // 0x12 0x34 0x56, each |0xAA then |0x55
                             0xFA, 0x7D, 0xBA, 0xDF, 0xBE, 0xFD,       // 0x78 0x9A 0xBC
                             0xAA, 0x5D, 0xEE, 0x75}));                // checksum 0x0A75 of the 12 bytes
}

// Each row gives the raw line bytes, the verdict, and the UID value to expect, which is compared
// only when the verdict is daUid.
void TestRdmPackets::discoveryResponsesAreDecoded_data()
{
    QTest::addColumn<QByteArray>("heard");
    QTest::addColumn<TDiscoveryAnswer>("answer");
    QTest::addColumn<std::uint64_t>("expected");

    // Builds the answer of any UID with any preamble length through the encoder under test.
    const auto encoded = [](TRdmUid uid, std::size_t preamble) {
        std::array<std::uint8_t, rdm::kMaxDiscoveryResponseSize> out{};
        const std::size_t size = encodeDiscoveryResponse(uid, preamble, out);
        return toBytes({out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)});
    };
    const QByteArray one = encoded(kDevice, 7);
    QTest::newRow("nothing heard") << QByteArray() << TDiscoveryAnswer::daNone << std::uint64_t{0};
    QTest::newRow("seven preamble bytes") << one << TDiscoveryAnswer::daUid << kDevice.Value();
    QTest::newRow("no preamble") << encoded(kDevice, 0) << TDiscoveryAnswer::daUid << kDevice.Value();
    QTest::newRow("a trailing byte is ignored") << one + bytes({0x00}) << TDiscoveryAnswer::daUid << kDevice.Value();
    // With eight 0xFE bytes in front, the decoder reports a collision, not a UID.
    QTest::newRow("eight preamble bytes") << bytes({0xFE}) + one << TDiscoveryAnswer::daCollision << std::uint64_t{0};
    // Only 20 of the 24 bytes arrive, so the encoded checksum is lost.
    QTest::newRow("cut off") << one.left(20) << TDiscoveryAnswer::daCollision << std::uint64_t{0};
    QByteArray separator = one;
    // Byte 7 is where 0xAA must follow seven preamble bytes.
    separator[7] = 0x00;
    QTest::newRow("no separator") << separator << TDiscoveryAnswer::daCollision << std::uint64_t{0};
    // Two answers heard at once arrive as the bitwise OR of both, byte for byte. For devices ...01
    // and ...02, the last UID byte encodes as AB 55 and AA 57, which OR to AB 57 and decode to
    // 0x03.
    const auto collide = [&](TRdmUid other) {
        QByteArray collided = one;
        const QByteArray second = encoded(other, 7);
        for (qsizetype i = 0; i < collided.size(); ++i)
            collided[i] = static_cast<char>(collided[i] | second[i]);
        return collided;
    };
    QTest::newRow("two devices of different makers at once")
        << collide(TRdmUid{0x4150, 0x12345678}) << TDiscoveryAnswer::daCollision << std::uint64_t{0};
    // Answers of near UIDs can merge into a well-formed one that neither device has: only a mute tells.
    QTest::newRow("two near devices merge into a third UID")
        << collide(TRdmUid{0x7A70, 0x00000002}) << TDiscoveryAnswer::daUid << TRdmUid{0x7A70, 3}.Value();
    QByteArray halfLost = one;
    // Index 9 is the 0x55 half of the first UID byte, 0x7A | 0x55 = 0x7F. Masking with 0x0F clears
    // the fixed bits 0x40 and 0x10, and this must be caught as a collision.
    halfLost[9] = static_cast<char>(halfLost[9] & 0x0F);
    QTest::newRow("an encoded half without its fixed bits")
        << halfLost << TDiscoveryAnswer::daCollision << std::uint64_t{0};
}

// The UID is compared only for daUid rows; for the other verdicts its content is not checked.
void TestRdmPackets::discoveryResponsesAreDecoded()
{
    QFETCH(QByteArray, heard);
    QFETCH(TDiscoveryAnswer, answer);
    TRdmUid uid;
    QCOMPARE(decodeDiscoveryResponse(fromBytes(heard), &uid), answer);
    QFETCH(std::uint64_t, expected);
    if (answer == TDiscoveryAnswer::daUid)
        QCOMPARE(uid.Value(), expected);
}

// FFFF:FFFFFFFF reaches every device. A vendorcast keeps the manufacturer and reaches only that
// maker's devices. A plain UID is not a broadcast and reaches only itself.
void TestRdmPackets::broadcastAndVendorcastReachTheirDevices()
{
    QVERIFY(TRdmUid::Broadcast().IsBroadcast());
    QVERIFY(TRdmUid::Broadcast().Reaches(kDevice));
    QVERIFY(TRdmUid::Vendorcast(0x7A70).IsBroadcast());
    QVERIFY(TRdmUid::Vendorcast(0x7A70).Reaches(kDevice));
    QVERIFY(!TRdmUid::Vendorcast(0x4150).Reaches(kDevice));
    QVERIFY(!kDevice.IsBroadcast());
    QVERIFY(!kDevice.Reaches(TRdmUid{0x7A70, 2}));
    // The text form is four and eight uppercase hex digits with a colon between them.
    QCOMPARE(kDevice.ToString(), QStringLiteral("7A70:00000001"));
    // Value() packs the UID into one integer, and FromValue must rebuild the same UID from it.
    QCOMPARE(TRdmUid::FromValue(kDevice.Value()), kDevice);
}

// Known reasons map to their E1.20 names. Any other reason is shown as NACK followed by four hex
// digits.
void TestRdmPackets::nackReasonsAreNamed_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("name");
    QTest::newRow("out of range") << int{rdm::kNrDataOutOfRange} << QStringLiteral("DATA_OUT_OF_RANGE");
    QTest::newRow("format") << int{rdm::kNrFormatError} << QStringLiteral("FORMAT_ERROR");
    QTest::newRow("unknown PID") << int{rdm::kNrUnknownPid} << QStringLiteral("UNKNOWN_PID");
    QTest::newRow("sub-device") << int{rdm::kNrSubDeviceOutOfRange} << QStringLiteral("SUB_DEVICE_OUT_OF_RANGE");
    QTest::newRow("a reason E1.20 does not name") << 0x0123 << QStringLiteral("NACK 0x0123");
}

void TestRdmPackets::nackReasonsAreNamed()
{
    QFETCH(int, reason);
    QFETCH(QString, name);
    QCOMPARE(nackReasonName(static_cast<std::uint16_t>(reason)), name);
}

// Writes the DEVICE_INFO parameter and reads it back. The reader accepts only exactly
// rdm::kDeviceInfoSize bytes, so one byte more or one byte fewer gives nullopt.
void TestRdmPackets::deviceInfoIsReadOnlyAtItsSize()
{
    TRdmDeviceInfo info;
    info.ModelId = 0x0102;
    info.Footprint = 16;
    info.CurrentPersonality = 2;
    info.PersonalityCount = 3;
    info.StartAddress = 497;
    info.SubDeviceCount = 4;
    std::vector<std::uint8_t> data = deviceInfoData(info);
    // The layout is 01 00, model 0102, category 0000, four software version bytes, footprint 0010,
    // personality 02 of 03, start address 01F1 = 497, sub-device count 0004 and sensor count 00.
    // The fields not set here come from the defaults.
    VERIFY_SAME_BYTES(toBytes(data), bytes({0x01, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
                                            0x02, 0x03, 0x01, 0xF1, 0x00, 0x04, 0x00}));
    QCOMPARE(readDeviceInfo(data), std::optional(info));
    data.push_back(0);
    QVERIFY(!readDeviceInfo(data));
    data.resize(rdm::kDeviceInfoSize - 1);
    QVERIFY(!readDeviceInfo(data));
}

// A control character becomes a space and a NUL ends the text, so "Wash\nLeft\0junk" reads as
// "Wash Left".
void TestRdmPackets::labelsAreBoundedAndPlain()
{
    QCOMPARE(rdmText(fromBytes(QByteArray("Wash\nLeft\0junk", 14))), QStringLiteral("Wash Left"));
    // At most 32 characters are read from a longer field.
    QCOMPARE(rdmText(fromBytes(QByteArray(40, 'x'))).size(), 32);
    // Writing cuts the label at rdm::kMaxLabelSize bytes.
    QCOMPARE(rdmTextData(QString(40, u'y')).size(), rdm::kMaxLabelSize);
    QCOMPARE(rdmText(rdmTextData(QStringLiteral("Stage left"))), QStringLiteral("Stage left"));
}

QTEST_GUILESS_MAIN(TestRdmPackets)
#include "test_rdm_packets.moc"
