// Art-Net's RDM packets byte by byte: asking a node for its table of devices, flushing it, carrying RDM without
// its start code, and reading tables that come in blocks.
#include "support/bytes.h"
#include "transport/artnet_rdm.h"

#include <QTest>

#include <array>
#include <vector>

namespace {
// Copies the span's bytes into a QByteArray so they can be compared with the expected packets.
QByteArray toBytes(std::span<const std::uint8_t> data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

std::vector<std::uint8_t> fromBytes(const QByteArray& data)
{
    return {data.begin(), data.end()};
}

// Eight bytes: "Art-Net" plus the string literal's terminating zero, the Art-Net packet ID.
const QByteArray kHeaderStart = QByteArray("Art-Net", 8);

// GET DEVICE_INFO from 454E:00123456 to 7A70:00000001, transaction 5.
const QByteArray kGetDeviceInfo = bytes({0xCC, 0x01, 0x18, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x45, 0x4E, 0x00, 0x12,
                                         0x34, 0x56, 0x05, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x60, 0x00, 0x03, 0x85});

// Builds an ArtTodData packet: the header, the total written high byte first, the block number and
// a UID count that is set apart from the UID bytes, so a packet can claim more UIDs than it holds.
QByteArray todData(std::uint8_t block, std::uint16_t total, std::initializer_list<int> uids, std::uint8_t count)
{
    QByteArray packet = kHeaderStart + bytes({0x00,       0x81,
                                              0x00,       0x0E, // OpTodData, version 14
                                              0x01,       0x02, // RDM version, port 2
                                              0,          0,
                                              0,          0,
                                              0,          0,
                                              0x03, // spares, bind index 3
                                              0x01,       0x00,
                                              0x23, // Net 1, TodFull, address 0x23
                                              total >> 8, total & 0xFF,
                                              block,      count});
    // Each UID takes six bytes, a 2-byte manufacturer and a 4-byte device ID, high byte first.
    return packet + bytes(uids);
}
} // namespace

class TestArtnetRdm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void todRequestMatchesTheGoldenBytes();
    void todRequestRefusesTwoNets();
    void todControlFlushMatchesTheGoldenBytes();
    void artRdmDropsTheStartCode();
    void artRdmReadBackRestoresTheStartCode();
    void foreignPacketsAreNotRead_data();
    void foreignPacketsAreNotRead();
    void todDataIsRead();
    void todBlocksAddUp();
    void todBuiltForTheTestNodesReadsBack();
};

void TestArtnetRdm::todRequestMatchesTheGoldenBytes()
{
    std::array<std::uint8_t, artnet::kTodRequestPacketSize> out{};
    const std::array<std::uint16_t, 2> ports{0x0105, 0x0106};
    // Both ports are on Net 1, so only their low bytes, 0x05 and 0x06, are listed.
    QCOMPARE(buildArtTodRequest(ports, out), artnet::kTodRequestPacketSize);
    QByteArray expected = kHeaderStart + bytes({0x00, 0x80, 0x00, 0x0E,    // OpTodRequest, version 14
                                                0, 0, 0, 0, 0, 0, 0, 0, 0, // fillers and spares
                                                0x01, 0x00, 0x02,          // Net 1, TodFull, two addresses
                                                0x05, 0x06});
    // Thirty zeros fill out the address table after the two addresses in use, 32 entries in all.
    expected += QByteArray(30, '\0');
    VERIFY_SAME_BYTES(toBytes(out), expected);
}

void TestArtnetRdm::todRequestRefusesTwoNets()
{
    std::array<std::uint8_t, artnet::kTodRequestPacketSize> out{};
    const std::array<std::uint16_t, 2> ports{0x0105, 0x0205};
    // A return of 0 is the refusal: 0x0105 and 0x0205 lie on Nets 1 and 2, and an empty port list
    // is refused too.
    QCOMPARE(buildArtTodRequest(ports, out), 0u);
    QCOMPARE(buildArtTodRequest({}, out), 0u);
}

void TestArtnetRdm::todControlFlushMatchesTheGoldenBytes()
{
    std::array<std::uint8_t, artnet::kTodControlPacketSize> out{};
    // 0x7FFF splits into Net 0x7F and address 0xFF.
    QCOMPARE(buildArtTodControlFlush(0x7FFF, out), artnet::kTodControlPacketSize);
    VERIFY_SAME_BYTES(toBytes(out), kHeaderStart + bytes({0x00, 0x82, 0x00, 0x0E, // OpTodControl, version 14
                                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0x01,
                                                          0xFF})); // Net 127, AtcFlush, address
}

void TestArtnetRdm::artRdmDropsTheStartCode()
{
    std::array<std::uint8_t, artnet::kMaxRdmPacketSize> out{};
    const std::size_t size = buildArtRdm(0x0123, fromBytes(kGetDeviceInfo), out);
    VERIFY_SAME_BYTES(toBytes(std::span(out.data(), size)),
                      kHeaderStart +
                          bytes({0x00, 0x83, 0x00, 0x0E, // OpRdm, version 14
                                 0x01, 0,                // RDM version, filler
                                 0, 0, 0, 0, 0, 0, 0,    // spares
                                 0x01, 0x00, 0x23}) +    // Net 1, ArProcess, address
                          kGetDeviceInfo.mid(1));        // sub-start code through checksum

    // A start code of 0 is a DMX frame, not RDM, so no ArtRdm is built for it.
    QByteArray dmx = kGetDeviceInfo;
    dmx[0] = 0;
    QCOMPARE(buildArtRdm(0x0123, fromBytes(dmx), out), 0u);
}

void TestArtnetRdm::artRdmReadBackRestoresTheStartCode()
{
    std::array<std::uint8_t, artnet::kMaxRdmPacketSize> out{};
    const std::size_t size = buildArtRdm(0x0123, fromBytes(kGetDeviceInfo), out);
    TArtRdm read;
    // The packet was built without its 0xCC start code, and reading it puts that code back, so the
    // full RDM bytes match kGetDeviceInfo and readRdmPacket accepts them.
    QVERIFY(readArtRdm(std::span(out.data(), size), &read));
    QCOMPARE(read.PortAddress, 0x0123);
    VERIFY_SAME_BYTES(toBytes(read.Rdm), kGetDeviceInfo);
    TRdmPacket packet;
    QCOMPARE(readRdmPacket(read.Rdm, &packet), TRdmReadError::reNone);
}

void TestArtnetRdm::foreignPacketsAreNotRead_data()
{
    QTest::addColumn<QByteArray>("datagram");
    std::array<std::uint8_t, artnet::kMaxRdmPacketSize> out{};
    const std::size_t size = buildArtRdm(0x0123, fromBytes(kGetDeviceInfo), out);
    const QByteArray artRdm = toBytes(std::span(out.data(), size));

    QTest::newRow("empty") << QByteArray();
    // 40 bytes keep the 24-byte Art-Net header but cut the RDM part short.
    QTest::newRow("ArtRdm cut inside its RDM header") << artRdm.left(40);
    QByteArray opcode = artRdm;
    // Byte 9 is the opcode's high byte; 0x84 takes the place of ArtRdm's 0x83.
    opcode[9] = static_cast<char>(0x84);
    QTest::newRow("another opcode") << opcode;
    QByteArray id = artRdm;
    id[0] = 'B';
    QTest::newRow("a foreign ID") << id;
    QByteArray command = artRdm;
    // Byte 22 is the command field, where ArProcess is 0.
    command[22] = 0x01;
    QTest::newRow("a command other than ArProcess") << command;
    // One UID's six bytes follow while the count says 3.
    QTest::newRow("ArtTodData claiming more UIDs than it holds") << todData(0, 3, {0x7A, 0x70, 0, 0, 0, 1}, 3);
    // All 201 six-byte UIDs are present, so this row is refused for its count, not for its length.
    QTest::newRow("ArtTodData claiming 201 UIDs") << todData(0, 201, {}, 201) + QByteArray(201 * 6, '\1');
}

void TestArtnetRdm::foreignPacketsAreNotRead()
{
    QFETCH(QByteArray, datagram);
    TArtRdm rdmPacket;
    TArtTodData tod;
    // Every datagram must be rejected by both readers, and neither may leave partly read data
    // behind.
    QVERIFY(!readArtRdm(fromBytes(datagram), &rdmPacket));
    QVERIFY(!readArtTodData(fromBytes(datagram), &tod));
    QVERIFY(rdmPacket.Rdm.empty());
    QVERIFY(tod.Uids.empty());
}

void TestArtnetRdm::todDataIsRead()
{
    TArtTodData tod;
    // Block 1 of a table of 3, holding two UIDs.
    QVERIFY(readArtTodData(fromBytes(todData(1, 3, {0x7A, 0x70, 0, 0, 0, 1, 0x41, 0x50, 0x12, 0x34, 0x56, 0x78}, 2)),
                           &tod));
    QCOMPARE(tod.Port, 2);
    QCOMPARE(tod.BindIndex, 3);
    // Net 1 and the low address byte 0x23 together make 0x0123.
    QCOMPARE(tod.PortAddress, 0x0123);
    QVERIFY(!tod.Nak);
    QCOMPARE(tod.UidTotal, 3);
    QCOMPARE(tod.Block, 1);
    QCOMPARE(tod.Uids, (std::vector<TRdmUid>{{0x7A70, 1}, {0x4150, 0x12345678}}));
}

void TestArtnetRdm::todBlocksAddUp()
{
    TTodAssembler table;
    QVERIFY(!table.Complete());
    // Only block 1 of a 3-UID table arrives first; the same block is then added a second time.
    TArtTodData second{1, 1, 0x0123, false, 3, 1, {{0x0001, 3}}};
    table.Add(second);
    QVERIFY(!table.Complete());
    table.Add(second);
    TArtTodData first{1, 1, 0x0123, false, 3, 0, {{0x0001, 2}, {0x0001, 1}}};
    table.Add(first);
    // The duplicate block does not count twice: the table completes only when block 0 supplies the
    // other two UIDs.
    QVERIFY(table.Complete());
    // The UIDs come out in ascending order, whatever order the blocks arrived in.
    QCOMPARE(table.Uids(), (std::vector<TRdmUid>{{0x0001, 1}, {0x0001, 2}, {0x0001, 3}}));

    // A new total means the table changed: what came before no longer counts.
    table.Add(TArtTodData{1, 1, 0x0123, false, 1, 0, {{0x0002, 9}}});
    QVERIFY(table.Complete());
    QCOMPARE(table.Uids(), (std::vector<TRdmUid>{{0x0002, 9}}));
}

void TestArtnetRdm::todBuiltForTheTestNodesReadsBack()
{
    // A NAK with no UIDs must read back equal to what was built.
    TArtTodData tod{4, 2, 0x7F45, true, 0, 0, {}};
    std::array<std::uint8_t, artnet::kMaxTodDataPacketSize> out{};
    const std::size_t size = buildArtTodData(tod, out);
    TArtTodData read;
    QVERIFY(readArtTodData(std::span(out.data(), size), &read));
    QCOMPARE(read, tod);

    tod.Nak = false;
    tod.UidTotal = 250;
    // 250 UIDs are more than one packet takes: the build fills the largest packet, and reading it
    // back gives kMaxTodDataUids UIDs.
    for (std::uint32_t i = 0; i < 250; ++i)
        tod.Uids.push_back({0x7A70, i});
    QCOMPARE(buildArtTodData(tod, out), artnet::kMaxTodDataPacketSize);
    QVERIFY(readArtTodData(out, &read));
    QCOMPARE(read.Uids.size(), artnet::kMaxTodDataUids);
}

QTEST_GUILESS_MAIN(TestArtnetRdm)
#include "test_artnet_rdm.moc"
