/*
 * Tests readE131, which parses one datagram into a TE131Packet variant and returns a TE131Error;
 * the variant holds a data packet, a synchronization packet or a discovery page. Valid datagrams
 * come either from the builders the sender uses or from bytes written out by hand. Malformed ones
 * start as a valid built packet, and a Mutation then changes one field, or cuts or extends the
 * datagram while rewriting the lengths, so that only the intended check fails. The expected error
 * names the check that rejected the datagram, and a rejected data packet leaves the variant empty.
 * Name fields are also passed through e131NameText to check how they are shown as text.
 */
#include "transport/acn_reader.h"

#include "tests/support/bytes.h"

#include <QTest>

#include <functional>
#include <vector>

// Registered so the expected error can be a QTest data column.
Q_DECLARE_METATYPE(TE131Error)

namespace {
const QUuid kCID(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));

// Read-only view for readE131; fields it returns, such as Slots, point into this datagram, so the
// datagram must outlive them.
std::span<const std::uint8_t> view(const QByteArray& datagram)
{
    return {reinterpret_cast<const std::uint8_t*>(datagram.constData()), static_cast<std::size_t>(datagram.size())};
}

std::span<std::uint8_t> span(QByteArray& buffer)
{
    return {reinterpret_cast<std::uint8_t*>(buffer.data()), static_cast<std::size_t>(buffer.size())};
}

// The source behind every built packet; startCode lets a data packet carry a nonzero start code.
TSACNSource source(std::uint8_t startCode = 0)
{
    TSACNSource s;
    s.CID = cidFromUuid(kCID);
    s.Name = sourceNameBytes(QStringLiteral("Orvel_Tester"));
    s.Priority = 100;
    s.StartCode = startCode;
    return s;
}

// Slot n carries n % 256; the packet is universe 7 with sequence 42 and is truncated to the
// builder's length.
QByteArray dataPacket(int slots = kDMXSlots, std::uint8_t options = 0, std::uint8_t startCode = 0)
{
    TDMXArray levels{};
    for (std::size_t n = 1; n < levels.size(); ++n)
        levels[n] = static_cast<std::uint8_t>(n % 256);
    QByteArray packet(static_cast<qsizetype>(e131::kMaxPacketSize), '\0');
    packet.truncate(
        static_cast<qsizetype>(buildSACNPacket(source(startCode), 7, 42, levels, slots, span(packet), options)));
    return packet;
}

// Sequence 5; address is the universe being synchronized.
QByteArray syncPacket(std::uint16_t address = 9)
{
    QByteArray packet(static_cast<qsizetype>(e131::kSyncPacketSize), '\0');
    packet.truncate(static_cast<qsizetype>(buildSyncPacket(cidFromUuid(kCID), 5, address, span(packet))));
    return packet;
}

QByteArray discoveryPacket(const std::vector<std::uint16_t>& universes)
{
    QByteArray packet(static_cast<qsizetype>(e131::kMaxDiscoveryPacketSize), '\0');
    packet.truncate(static_cast<qsizetype>(buildDiscoveryPacket(source(), universes, span(packet))));
    return packet;
}

// Writes a big-endian 16-bit value, the byte order of every length, universe and address field in
// these packets.
void setU16(QByteArray& packet, std::size_t offset, int value)
{
    packet[static_cast<qsizetype>(offset)] = static_cast<char>(value >> 8);
    packet[static_cast<qsizetype>(offset + 1)] = static_cast<char>(value);
}

// The three flags-and-length words of a data packet of `size` bytes.
void setDataLengths(QByteArray& packet, int size)
{
    // Each flags and length word counts from its own offset to the end of the packet, with flags 7
    // on top; a 126-byte packet gets 110, 88 and 11.
    setU16(packet, e131::kRootFlagsLengthOffset, 0x7000 | (size - 16));
    setU16(packet, e131::kFramingFlagsLengthOffset, 0x7000 | (size - 38));
    setU16(packet, e131::kDMPFlagsLengthOffset, 0x7000 | (size - 115));
}

using Mutation = std::function<void(QByteArray&)>;
} // namespace

class TestAcnReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWhatTheSenderBuilds()
    {
        // 100 slots carry the values 1 to 100, so the first and last slot can each be told apart.
        const QByteArray datagram = dataPacket(100);
        TE131Packet packet;
        QCOMPARE(readE131(view(datagram), &packet), TE131Error::None);
        // get_if returns null when the variant holds another alternative, so the packet kind is
        // checked before any field is read.
        const auto* data = std::get_if<TE131DataPacket>(&packet);
        QVERIFY(data);
        QVERIFY(data->CID == cidFromUuid(kCID));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(data->SourceName.data()),
                            static_cast<qsizetype>(data->SourceName.size())),
                 QByteArray("Orvel_Tester"));
        QCOMPARE(data->Priority, std::uint8_t{100});
        QCOMPARE(data->Sequence, std::uint8_t{42});
        QCOMPARE(data->Universe, std::uint16_t{7});
        QCOMPARE(data->StartCode, std::uint8_t{0});
        QCOMPARE(data->Slots.size(), std::size_t{100});
        QCOMPARE(data->Slots.front(), std::uint8_t{1});
        QCOMPARE(data->Slots.back(), std::uint8_t{100});
        // The slots point into the datagram: nothing was copied.
        QCOMPARE(static_cast<const void*>(data->Slots.data()),
                 static_cast<const void*>(datagram.constData() + e131::kPropertyValuesOffset + 1));
    }

    // A packet written out by hand, as another vendor's console would send it: per-address priorities for four
    // slots, preview data, synchronized on universe 500.
    void readsAHandBuiltPriorityPacket()
    {
        // 130 bytes: 126 header bytes, then four priority values after the start code.
        QByteArray p;
        p += bytes({0x00, 0x10, 0x00, 0x00});                                      // preamble, postamble
        p += QByteArray("ASC-E1.17\0\0\0", 12);                                    // identifier
        p += bytes({0x70, 0x72});                                                  // root: 130 - 16 = 114
        p += bytes({0x00, 0x00, 0x00, 0x04});                                      // root vector: data
        p += bytes({0xA1, 0xB2, 0xC3, 0xD4, 0, 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10}); // CID
        p += bytes({0x70, 0x5C});                                                  // framing: 130 - 38 = 92
        p += bytes({0x00, 0x00, 0x00, 0x02});                                      // framing vector: data
        p += QByteArray("Desk\tA", 6) + QByteArray(58, '\0');                      // source name with a tab
        p += bytes({150});                                                         // priority
        p += bytes({0x01, 0xF4});                                                  // sync address 500
        p += bytes({7});                                                           // sequence
        p += bytes({0x80});                                                        // options: preview
        p += bytes({0x00, 0x03});                                                  // universe 3
        p += bytes({0x70, 0x0F});                                                  // DMP: 130 - 115 = 15
        p += bytes({0x02, 0xA1, 0x00, 0x00, 0x00, 0x01});                          // vector, type, first, increment
        p += bytes({0x00, 0x05});                                                  // 5 values
        p += bytes({0xDD, 200, 0, 1, 100});                                        // start code 0xDD, 4 priorities
        QCOMPARE(p.size(), 130);

        TE131Packet packet;
        QCOMPARE(readE131(view(p), &packet), TE131Error::None);
        const auto* data = std::get_if<TE131DataPacket>(&packet);
        QVERIFY(data);
        // D1 takes bytes 0 to 3 in the order they were sent.
        QCOMPARE(data->CID.D1, std::uint32_t{0xA1B2C3D4});
        QCOMPARE(data->CID.D4, std::uint16_t{0x0403}); // bytes 8 and 9, byte 8 low
        QCOMPARE(data->Priority, std::uint8_t{150});
        QCOMPARE(data->SyncAddress, std::uint16_t{500});
        // Options 0x80 sets Preview and nothing else.
        QVERIFY(data->Preview());
        QVERIFY(!data->StreamTerminated());
        QCOMPARE(data->Universe, std::uint16_t{3});
        // The reader passes the start code 0xDD through, and Slots holds only the values after it.
        QCOMPARE(data->StartCode, e131::kStartCodePerAddressPriority);
        QCOMPARE(std::vector<std::uint8_t>(data->Slots.begin(), data->Slots.end()),
                 (std::vector<std::uint8_t>{200, 0, 1, 100}));
        // e131NameText shows the tab as a space, as it does with line breaks in
        // showsNamesAsPlainText.
        QCOMPARE(e131NameText(data->SourceName), QStringLiteral("Desk A"));
    }

    void readsOptionsAndStartCodeAlone()
    {
        // A packet of the start code alone: no slots.
        QByteArray datagram = dataPacket(1, e131::kOptionStreamTerminated | e131::kOptionForceSynchronization, 0xCC);
        // Dropping the single slot leaves 126 bytes, so all three lengths and the count, which now
        // covers the start code alone, are rewritten to match.
        datagram.chop(1);
        setDataLengths(datagram, static_cast<int>(datagram.size()));
        setU16(datagram, e131::kPropertyCountOffset, 1);
        TE131Packet packet;
        QCOMPARE(readE131(view(datagram), &packet), TE131Error::None);
        const auto& data = std::get<TE131DataPacket>(packet);
        QVERIFY(data.StreamTerminated());
        QVERIFY(data.ForceSynchronization());
        QVERIFY(!data.Preview());
        QCOMPARE(data.StartCode, std::uint8_t{0xCC});
        QVERIFY(data.Slots.empty());
    }

    void ignoresBytesAfterTheRootLayer()
    {
        // The root length still covers the 150-byte packet, so the 10 bytes after it are outside
        // the root layer and are not read as slots.
        QByteArray datagram = dataPacket(24) + QByteArray(10, '\x55');
        TE131Packet packet;
        QCOMPARE(readE131(view(datagram), &packet), TE131Error::None);
        QCOMPARE(std::get<TE131DataPacket>(packet).Slots.size(), std::size_t{24});
    }

    void refusesMalformedDataPackets_data()
    {
        QTest::addColumn<int>("slots");
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<TE131Error>("error");
        // at sets one byte and word one big-endian field; each returns a Mutation that captures
        // its arguments by value.
        const auto at = [](std::size_t offset, int value) {
            return Mutation([=](QByteArray& p) { p[static_cast<qsizetype>(offset)] = static_cast<char>(value); });
        };
        const auto word = [](std::size_t offset, int value) {
            return Mutation([=](QByteArray& p) { setU16(p, offset, value); });
        };
        using namespace e131;
        // An empty datagram, or one ending inside the framing vector, is too short for the fields
        // read first.
        QTest::newRow("empty datagram") << 512 << Mutation([](QByteArray& p) { p.clear(); }) << TE131Error::Short;
        QTest::newRow("cut inside the framing vector")
            << 512 << Mutation([](QByteArray& p) { p.truncate(43); }) << TE131Error::Short;
        // The preamble size must be 0x0010 and the postamble size 0; both faults report Preamble.
        QTest::newRow("preamble size 0x0011") << 512 << word(kPreambleSizeOffset, 0x11) << TE131Error::Preamble;
        QTest::newRow("postamble size 1") << 512 << word(kPostambleSizeOffset, 1) << TE131Error::Preamble;
        // Offset 12 is the '7' of the identifier.
        QTest::newRow("identifier ASC-E1.18") << 512 << at(kIdentifierOffset + 8, '8') << TE131Error::Identifier;
        // 0x6000 keeps the correct length 622 but sets flags 6.
        QTest::newRow("root flags 0x6") << 512 << word(kRootFlagsLengthOffset, 0x6000 | 622) << TE131Error::RootLayer;
        // 623 claims 639 bytes, one more than the 638 sent.
        QTest::newRow("root length past the datagram")
            << 512 << word(kRootFlagsLengthOffset, 0x7000 | 623) << TE131Error::RootLayer;
        // Dropping the last byte leaves the root length one over the datagram, the same error as a
        // length that is too large.
        QTest::newRow("datagram cut short of its root length")
            << 512 << Mutation([](QByteArray& p) { p.chop(1); }) << TE131Error::RootLayer;
        QTest::newRow("root length 0") << 512 << word(kRootFlagsLengthOffset, 0x7000) << TE131Error::RootLayer;
        QTest::newRow("root vector 5") << 512 << at(kRootVectorOffset + 3, 5) << TE131Error::RootVector;
        // A root length of 100 lies within the datagram and is taken as the packet's end, which
        // falls before the DMP header ends, so the error is Short rather than RootLayer.
        QTest::newRow("root length short of the DMP header")
            << 512 << word(kRootFlagsLengthOffset, 0x7000 | 100) << TE131Error::Short;
        // The framing length must equal the root length less 22, which is 600; 599 is one under.
        QTest::newRow("framing length one short")
            << 512 << word(kFramingFlagsLengthOffset, 0x7000 | 599) << TE131Error::FramingLayer;
        // 600 without 0x7000 leaves flags 0.
        QTest::newRow("framing flags 0") << 512 << word(kFramingFlagsLengthOffset, 600) << TE131Error::FramingLayer;
        QTest::newRow("framing vector 3") << 512 << at(kFramingVectorOffset + 3, 3) << TE131Error::FramingVector;
        // Universes outside 1..63999 are refused.
        QTest::newRow("universe 0") << 512 << word(kUniverseOffset, 0) << TE131Error::Universe;
        QTest::newRow("universe 64000") << 512 << word(kUniverseOffset, 64000) << TE131Error::Universe;
        // A sync address of 64000 is refused, like the universe limit.
        QTest::newRow("sync address 64000") << 512 << word(kSyncAddressOffset, 64000) << TE131Error::SyncAddress;
        // The DMP length must equal the framing length less 77, which is 523; 524 is one over.
        QTest::newRow("DMP length one long")
            << 512 << word(kDMPFlagsLengthOffset, 0x7000 | 524) << TE131Error::DMPLayer;
        QTest::newRow("DMP vector 1") << 512 << at(kDMPVectorOffset, 1) << TE131Error::DMPVector;
        QTest::newRow("address type 0xA2") << 512 << at(kAddressTypeOffset, 0xA2) << TE131Error::AddressType;
        QTest::newRow("first property 1") << 512 << word(kFirstPropertyOffset, 1) << TE131Error::FirstProperty;
        QTest::newRow("increment 2") << 512 << word(kAddressIncrementOffset, 2) << TE131Error::AddressIncrement;
        // 512 slots plus the start code make 513 values, so counts of 514 and 512 both disagree
        // with the values present.
        QTest::newRow("count one more than the values")
            << 512 << word(kPropertyCountOffset, 514) << TE131Error::PropertyCount;
        QTest::newRow("count one less than the values")
            << 512 << word(kPropertyCountOffset, 512) << TE131Error::PropertyCount;
        // A 126-byte packet with count 0 is refused: the count must at least cover the start code.
        QTest::newRow("count 0 over no values") << 1 << Mutation([](QByteArray& p) {
            p.chop(1);
            setDataLengths(p, static_cast<int>(p.size()));
            setU16(p, kPropertyCountOffset, 0);
        }) << TE131Error::PropertyCount;
        // 514 values, each length consistent with the datagram: one more than a universe holds.
        QTest::newRow("514 values") << 512 << Mutation([](QByteArray& p) {
            p += '\0';
            setDataLengths(p, static_cast<int>(p.size()));
            setU16(p, kPropertyCountOffset, 514);
        }) << TE131Error::PropertyCount;
    }

    void refusesMalformedDataPackets()
    {
        QFETCH(int, slots);
        QFETCH(Mutation, mutate);
        QFETCH(TE131Error, error);
        // The slot count varies only for the rows that need a shorter base packet.
        QByteArray datagram = dataPacket(slots);
        mutate(datagram);
        // Starting from another alternative shows that a failed read resets the variant to
        // monostate instead of leaving old contents.
        TE131Packet packet = TE131SyncPacket{};
        QCOMPARE(readE131(view(datagram), &packet), error);
        QVERIFY(std::holds_alternative<std::monostate>(packet));
    }

    void readsSynchronization()
    {
        // Address 9 is read back as SyncAddress, and sequence 5 comes from syncPacket.
        const QByteArray datagram = syncPacket(9);
        TE131Packet packet;
        QCOMPARE(readE131(view(datagram), &packet), TE131Error::None);
        const auto& sync = std::get<TE131SyncPacket>(packet);
        QVERIFY(sync.CID == cidFromUuid(kCID));
        QCOMPARE(sync.Sequence, std::uint8_t{5});
        QCOMPARE(sync.SyncAddress, std::uint16_t{9});
    }

    void refusesMalformedSynchronization_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<TE131Error>("error");
        using namespace e131;
        // Address 0 is refused in a synchronization packet, and 64000 as with universes.
        QTest::newRow("sync address 0") << Mutation([](QByteArray& p) { setU16(p, kSyncPacketAddressOffset, 0); })
                                        << TE131Error::SyncAddress;
        QTest::newRow("sync address 64000")
            << Mutation([](QByteArray& p) { setU16(p, kSyncPacketAddressOffset, 64000); }) << TE131Error::SyncAddress;
        // 47 bytes, with root 31 and framing 9 agreeing with that size, ends before the reserved
        // field.
        QTest::newRow("cut before its reserved field") << Mutation([](QByteArray& p) {
            p.chop(2);
            setU16(p, kRootFlagsLengthOffset, 0x7000 | 31);
            setU16(p, kFramingFlagsLengthOffset, 0x7000 | 9);
        }) << TE131Error::Short;
        // 50 bytes with root 34 and framing 12 still fails: a synchronization packet's framing
        // length must be exactly 11.
        QTest::newRow("one byte longer, lengths agreeing") << Mutation([](QByteArray& p) {
            p += '\0';
            setU16(p, kRootFlagsLengthOffset, 0x7000 | 34);
            setU16(p, kFramingFlagsLengthOffset, 0x7000 | 12);
        }) << TE131Error::FramingLayer;
        // Framing vector 4 is neither the synchronization vector 1 nor the discovery vector 2 and
        // is refused.
        QTest::newRow("framing vector 4")
            << Mutation([](QByteArray& p) { p[kFramingVectorOffset + 3] = 4; }) << TE131Error::FramingVector;
    }

    void refusesMalformedSynchronization()
    {
        QFETCH(Mutation, mutate);
        QFETCH(TE131Error, error);
        QByteArray datagram = syncPacket();
        mutate(datagram);
        TE131Packet packet;
        QCOMPARE(readE131(view(datagram), &packet), error);
    }

    void readsADiscoveryPage()
    {
        // Universe(i) reads entry i of the list in the datagram; 300 and 63999 exercise both bytes
        // of an entry.
        const QByteArray datagram = discoveryPacket({1, 2, 300, 63999});
        TE131Packet packet;
        QCOMPARE(readE131(view(datagram), &packet), TE131Error::None);
        const auto& page = std::get<TE131DiscoveryPage>(packet);
        QCOMPARE(page.Page, std::uint8_t{0});
        QCOMPARE(page.LastPage, std::uint8_t{0});
        QCOMPARE(page.UniverseCount(), std::size_t{4});
        QCOMPARE(page.Universe(2), std::uint16_t{300});
        QCOMPARE(page.Universe(3), std::uint16_t{63999});
        QCOMPARE(e131NameText(page.SourceName), QStringLiteral("Orvel_Tester"));
    }

    void readsAnEmptyListingAndALaterPage()
    {
        // An empty list is a valid page with a count of 0.
        QByteArray datagram = discoveryPacket({});
        TE131Packet packet;
        QCOMPARE(readE131(view(datagram), &packet), TE131Error::None);
        QCOMPARE(std::get<TE131DiscoveryPage>(packet).UniverseCount(), std::size_t{0});

        datagram = discoveryPacket({1025, 1026});
        // Page and LastPage are patched in place; no length covers their values, so nothing else
        // needs rewriting.
        datagram[static_cast<qsizetype>(e131::kDiscoveryPageOffset)] = 2;
        datagram[static_cast<qsizetype>(e131::kDiscoveryLastPageOffset)] = 3;
        QCOMPARE(readE131(view(datagram), &packet), TE131Error::None);
        QCOMPARE(std::get<TE131DiscoveryPage>(packet).Page, std::uint8_t{2});
        QCOMPARE(std::get<TE131DiscoveryPage>(packet).LastPage, std::uint8_t{3});
    }

    void refusesMalformedDiscovery_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<TE131Error>("error");
        using namespace e131;
        // Page 1 with LastPage 0 is refused.
        QTest::newRow("page past the last page")
            << Mutation([](QByteArray& p) { p[kDiscoveryPageOffset] = 1; }) << TE131Error::Page;
        // With 4 universes the list is 8 bytes; one extra byte makes it odd while all three
        // lengths agree.
        QTest::newRow("odd list") << Mutation([](QByteArray& p) {
            p += '\0';
            setU16(p, kRootFlagsLengthOffset, 0x7000 | static_cast<int>(p.size() - 16));
            setU16(p, kFramingFlagsLengthOffset, 0x7000 | static_cast<int>(p.size() - 38));
            setU16(p, kDiscoveryFlagsLengthOffset, 0x7000 | static_cast<int>(p.size() - 112));
        }) << TE131Error::DiscoveryLayer;
        // 4 universes give a discovery length of 128 - 112 = 16; 15 is one short.
        QTest::newRow("discovery length one short")
            << Mutation([](QByteArray& p) { setU16(p, kDiscoveryFlagsLengthOffset, 0x7000 | 15); })
            << TE131Error::DiscoveryLayer;
        QTest::newRow("discovery vector 2")
            << Mutation([](QByteArray& p) { p[kDiscoveryVectorOffset + 3] = 2; }) << TE131Error::DiscoveryVector;
        // 512 entries plus one more, with all lengths agreeing, is more than a page holds.
        QTest::newRow("513 universes on a page") << Mutation([](QByteArray& p) {
            const QByteArray full = discoveryPacket(std::vector<std::uint16_t>(512, 1));
            p = full + bytes({0, 2});
            setU16(p, kRootFlagsLengthOffset, 0x7000 | static_cast<int>(p.size() - 16));
            setU16(p, kFramingFlagsLengthOffset, 0x7000 | static_cast<int>(p.size() - 38));
            setU16(p, kDiscoveryFlagsLengthOffset, 0x7000 | static_cast<int>(p.size() - 112));
        }) << TE131Error::DiscoveryLayer;
        // 115 bytes ends one byte into the discovery vector; root 99 and framing 77 match that
        // size.
        QTest::newRow("cut inside the discovery header") << Mutation([](QByteArray& p) {
            p.truncate(115);
            setU16(p, kRootFlagsLengthOffset, 0x7000 | 99);
            setU16(p, kFramingFlagsLengthOffset, 0x7000 | 77);
        }) << TE131Error::Short;
    }

    void refusesMalformedDiscovery()
    {
        QFETCH(Mutation, mutate);
        QFETCH(TE131Error, error);
        // Universes 5 to 8 give a 128-byte base packet.
        QByteArray datagram = discoveryPacket({5, 6, 7, 8});
        mutate(datagram);
        TE131Packet packet;
        QCOMPARE(readE131(view(datagram), &packet), error);
    }

    void showsNamesAsPlainText_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("shown");
        // Valid UTF-8 passes through unchanged.
        QTest::newRow("UTF-8 kept") << QByteArray("Pult Bühne") << QStringLiteral("Pult Bühne");
        // Each of \n, \r and \n becomes a space before the ends are trimmed, so "\nA\r\nB " gives
        // "A" and "B" two spaces apart.
        QTest::newRow("line breaks become spaces, ends trimmed") << QByteArray("\nA\r\nB ") << QStringLiteral("A  B");
        QTest::newRow("invalid UTF-8 replaced") << QByteArray("A\xFF") << QStringLiteral("A\uFFFD");
    }

    void showsNamesAsPlainText()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, shown);
        // view passes the whole field, so these rows contain no NUL to end the name early.
        QCOMPARE(e131NameText(view(field)), shown);
    }

    // A name that fills its 64 bytes without a NUL is read up to the field's end, never into the priority.
    void readsAFullNameFieldToItsEnd()
    {
        QByteArray datagram = dataPacket(8);
        // All 64 name bytes are overwritten, so no NUL ends the name; the priority byte follows at
        // 108.
        datagram.replace(static_cast<qsizetype>(e131::kSourceNameOffset), 64, QByteArray(64, 'N'));
        TE131Packet packet;
        QCOMPARE(readE131(view(datagram), &packet), TE131Error::None);
        // Exactly 64: with no NUL, the reader stops at the end of the field.
        QCOMPARE(std::get<TE131DataPacket>(packet).SourceName.size(), std::size_t{64});
    }
};

// QTEST_APPLESS_MAIN runs the test object without constructing a Qt application object.
QTEST_APPLESS_MAIN(TestAcnReader)
#include "test_acn_reader.moc"
