/*
 * Tests the Art-Net reader against packets made by the transport's own builders and against bytes
 * written out by hand. artDmx and artSync fill a fixed-size buffer and copy only the length the
 * builder returns into a QByteArray. view turns that array into the byte span that readArtDmx,
 * readArtSync and artnetOpCode take. The data-driven tests start from a valid packet, apply one
 * Mutation lambda to it and expect the matching TArtnetError.
 */
#include "transport/artnet_reader.h"

#include "tests/support/bytes.h"

#include <QTest>

#include <functional>

// Lets TArtnetError serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TArtnetError)

namespace {
std::span<const std::uint8_t> view(const QByteArray& datagram)
{
    return {reinterpret_cast<const std::uint8_t*>(datagram.constData()), static_cast<std::size_t>(datagram.size())};
}

QByteArray artDmx(std::uint16_t portAddress, int slots, std::uint8_t sequence = 9)
{
    TDMXArray frame{};
    // Index 0 stays zero and entry n holds n. readsWhatTheSenderBuilds expects 1 and 24 as the
    // first and last of 24 slots, so the slots are taken from frame[1] onward.
    for (std::size_t n = 1; n < frame.size(); ++n)
        frame[n] = static_cast<std::uint8_t>(n);
    std::array<std::uint8_t, artnet::kMaxDmxPacketSize> packet{};
    const std::size_t length = buildArtDmx(sequence, portAddress, frame, slots, packet);
    return QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(length));
}

QByteArray artSync()
{
    std::array<std::uint8_t, artnet::kSyncPacketSize> packet{};
    return QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(buildArtSync(packet)));
}

using Mutation = std::function<void(QByteArray&)>;
} // namespace

class TestArtnetReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWhatTheSenderBuilds()
    {
        // The expected 0x0321 is Net 3 in the high byte, Sub-Net 2 in the high nibble of the low
        // byte, and Universe 1 in the low nibble.
        const QByteArray datagram = artDmx(artnet::portAddress(3, 2, 1), 24);
        TArtDmxPacket packet;
        QCOMPARE(readArtDmx(view(datagram), &packet), TArtnetError::None);
        QCOMPARE(packet.Sequence, std::uint8_t{9});
        QCOMPARE(packet.PortAddress, std::uint16_t{0x0321});
        QCOMPARE(packet.Slots.size(), std::size_t{24});
        QCOMPARE(packet.Slots.front(), std::uint8_t{1});
        QCOMPARE(packet.Slots.back(), std::uint8_t{24});
    }

    // Written out by hand as a node vendor's controller sends it: Port-Address 32767, sequence off, an odd length
    // of three slots, and a byte of padding after them.
    void readsAHandBuiltArtDmx()
    {
        QByteArray p;
        p += QByteArray("Art-Net\0", 8); // ID
        p += bytes({0x00, 0x50});        // OpDmx, low byte first
        p += bytes({0, 14});             // protocol version 14
        p += bytes({0, 2});              // sequence off, physical port 2
        p += bytes({0xFF, 0x7F});        // SubUni, Net: Port-Address 32767
        p += bytes({0x00, 0x03});        // length 3
        p += bytes({10, 20, 30, 0});     // slots and padding
        TArtDmxPacket packet;
        QCOMPARE(readArtDmx(view(p), &packet), TArtnetError::None);
        QCOMPARE(packet.Sequence, std::uint8_t{0});
        QCOMPARE(packet.Physical, std::uint8_t{2});
        QCOMPARE(packet.PortAddress, artnet::kMaxPortAddress);
        QCOMPARE(std::vector<std::uint8_t>(packet.Slots.begin(), packet.Slots.end()),
                 (std::vector<std::uint8_t>{10, 20, 30}));
    }

    void refusesMalformedArtDmx_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<TArtnetError>("error");
        using namespace artnet;
        // Nine bytes cannot hold the 8-byte ID plus the 2-byte opcode, so the reader stops at
        // Short before it looks at the ID.
        QTest::newRow("nine bytes") << Mutation([](QByteArray& p) { p.truncate(9); }) << TArtnetError::Short;
        QTest::newRow("ID Art-Nex") << Mutation([](QByteArray& p) { p[6] = 'x'; }) << TArtnetError::Id;
        // The opcode is stored low byte first, so this changes its high byte. The ID still
        // matches, and the opcode check fails.
        QTest::newRow("ArtSync opcode") << Mutation([](QByteArray& p) { p[kOpCodeOffset + 1] = 0x52; })
                                        << TArtnetError::OpCode;
        // The ID and opcode are intact, so this row shows that a header cut short is reported as
        // Short before the version is checked.
        QTest::newRow("header cut before the length")
            << Mutation([](QByteArray& p) { p.truncate(kDmxDataOffset - 1); }) << TArtnetError::Short;
        QTest::newRow("protocol version 13")
            << Mutation([](QByteArray& p) { p[kProtVerLoOffset] = 13; }) << TArtnetError::Version;
        // 0x80 in Net would give a Port-Address above 32767, which is the largest one the reader
        // accepts.
        QTest::newRow("Net 128") << Mutation([](QByteArray& p) { p[kNetOffset] = static_cast<char>(0x80); })
                                 << TArtnetError::PortAddress;
        QTest::newRow("length 0") << Mutation([](QByteArray& p) { p[kLengthOffset + 1] = 0; }) << TArtnetError::Length;
        // The length reads 0x0202, which is 514. The 8 slots already sent plus 506 zero bytes make
        // the datagram that long, so only the limit on slot count can fail.
        QTest::newRow("length 514, all of it sent") << Mutation([](QByteArray& p) {
            p[kLengthOffset] = 2;
            p[kLengthOffset + 1] = 2;
            p += QByteArray(514 - 8, '\0');
        }) << TArtnetError::Length;
        // The declared 8 slots now run one byte past the datagram's end.
        QTest::newRow("length past the datagram") << Mutation([](QByteArray& p) { p.chop(1); }) << TArtnetError::Length;
    }

    void refusesMalformedArtDmx()
    {
        QFETCH(Mutation, mutate);
        QFETCH(TArtnetError, error);
        QByteArray datagram = artDmx(1, 8);
        mutate(datagram);
        TArtDmxPacket packet;
        // A sentinel value: the check after the read proves that a failed read leaves the output
        // packet untouched.
        packet.PortAddress = 4321;
        QCOMPARE(readArtDmx(view(datagram), &packet), error);
        QCOMPARE(packet.PortAddress, std::uint16_t{4321});
    }

    void readsArtSync_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<TArtnetError>("error");
        QTest::newRow("as built") << Mutation([](QByteArray&) {}) << TArtnetError::None;
        // Dropping the two trailing bytes leaves the ArtSync shorter than its fixed size.
        QTest::newRow("without its aux bytes") << Mutation([](QByteArray& p) { p.chop(2); }) << TArtnetError::Short;
        // The whole datagram is replaced, so a valid ArtDmx header reaches readArtSync and only
        // its opcode is wrong.
        QTest::newRow("an ArtDmx") << Mutation([](QByteArray& p) { p = artDmx(1, 2); }) << TArtnetError::OpCode;
        QTest::newRow("protocol version 0.13")
            << Mutation([](QByteArray& p) { p[artnet::kProtVerLoOffset] = 13; }) << TArtnetError::Version;
    }

    void readsArtSync()
    {
        QFETCH(Mutation, mutate);
        QFETCH(TArtnetError, error);
        QByteArray datagram = artSync();
        mutate(datagram);
        QCOMPARE(readArtSync(view(datagram)), error);
    }

    void tellsTheOpCode()
    {
        std::array<std::uint8_t, artnet::kPollPacketSize> poll{};
        buildArtPoll(poll);
        QCOMPARE(artnetOpCode(poll), std::optional<std::uint16_t>(artnet::kOpPoll));
        QCOMPARE(artnetOpCode(view(artDmx(1, 2))), std::optional<std::uint16_t>(artnet::kOpDmx));
        // Nine bytes end one byte short of a full opcode, so no opcode is returned.
        QCOMPARE(artnetOpCode(view(QByteArray("Art-Net\0\x00", 9))), std::nullopt);
        // Twelve bytes are long enough, but a different ID gives no opcode.
        QCOMPARE(artnetOpCode(view(QByteArray("ASC-E1.17\0\0\0", 12))), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(TestArtnetReader)
#include "test_artnet_reader.moc"
