/*
 * Checks the sACN packet builders against packets written out byte by byte: data packets from
 * buildSACNPacket, synchronization packets from buildSyncPacket and universe discovery packets
 * from buildDiscoveryPacket. Each builder writes into a caller's span and returns the number of
 * bytes written, or 0 when the span is too small. The tests therefore fill buffers with 0xEE
 * first, then check that a refused build leaves the buffer alone and that nothing past the packet
 * is written. The golden packets fix the offsets the data-driven tests probe: root flags and
 * length at 16, CID at 22, framing length at 38, name at 44, priority at 108, options at 112,
 * universe at 113, DMP length at 115, property count at 123, start code at 125 and slots from 126.
 */
#include "transport/acn_classes.h"

#include "tests/support/bytes.h"

#include <QTest>

#include <functional>

namespace {
// CID used throughout; its 16 bytes appear in the golden packets in the same order as the text
// reads.
const QUuid kCID(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));

// What one packet is built from.
struct PacketInput {
    TSACNSource Source;
    // Defaults that headerFields and sourceName start from; each row changes one field on top of
    // them.
    std::uint16_t Universe = 1;
    std::uint8_t Sequence = 0;
    TDMXArray Levels = rampFrame();
    // Slot count handed to the builder; dataLength shows that values outside 1..512 are clamped by
    // the builder, not here.
    int Slots = kDMXSlots;
    // Framing-layer options byte passed through to the builder, e.g.
    // e131::kOptionStreamTerminated.
    std::uint8_t Options = 0;
};

// The input behind the golden packet.
PacketInput goldenInput()
{
    // Only the CID, name and priority differ from the defaults; universe 1, sequence 0, 512 ramp
    // slots and options 0 give the 638-byte golden packet.
    PacketInput input;
    input.Source.CID = cidFromUuid(kCID);
    input.Source.Name = sourceNameBytes(QStringLiteral("Orvel_Tester"));
    input.Source.Priority = 100;
    return input;
}

QByteArray build(const PacketInput& input)
{
    // The buffer is the largest data packet, prefilled with 0xEE, and is cut back to the returned
    // length, so a refused build yields an empty array.
    QByteArray packet(static_cast<qsizetype>(e131::kMaxPacketSize), '\xEE');
    const std::size_t length = buildSACNPacket(
        input.Source, input.Universe, input.Sequence, input.Levels, input.Slots,
        {reinterpret_cast<std::uint8_t*>(packet.data()), static_cast<std::size_t>(packet.size())}, input.Options);
    packet.truncate(static_cast<qsizetype>(length));
    return packet;
}

// Views a QByteArray as a writable byte span for the builders; the array must stay alive and must
// not be resized while the span is in use.
std::span<std::uint8_t> span(QByteArray& buffer)
{
    return {reinterpret_cast<std::uint8_t*>(buffer.data()), static_cast<std::size_t>(buffer.size())};
}

QByteArray buildDiscovery(const std::vector<std::uint16_t>& universes, int bufferSize)
{
    TSACNSource source;
    source.CID = cidFromUuid(kCID);
    source.Name = sourceNameBytes(QStringLiteral("Orvel_Tester"));
    // bufferSize is a parameter so discoveryListLength can offer buffers that are too small or
    // larger than a full page; the result is truncated to the returned length, which is empty on
    // refusal.
    QByteArray packet(bufferSize, '\xEE');
    packet.truncate(static_cast<qsizetype>(buildDiscoveryPacket(source, universes, span(packet))));
    return packet;
}

// The root layer of a synchronization or discovery packet of `length` bytes, by hand.
QByteArray extendedRootLayer(int length)
{
    // Same fields as a data packet's root layer except vector 8, which synchronization and
    // discovery packets share; length 49 gives the bytes 0x70 and 33 = 0x21.
    QByteArray p;
    p += bytes({0x00, 0x10});                                      // preamble size
    p += bytes({0x00, 0x00});                                      // postamble size
    p += QByteArray("ASC-E1.17\0\0\0", 12);                        // packet identifier, NUL padded
    // Shift binds tighter than |, so the first byte is 0x70 ORed with the top bits of the 12-bit
    // length.
    p += bytes({0x70 | (length - 16) >> 8, (length - 16) & 0xFF}); // flags 7, length less the preamble
    p += bytes({0x00, 0x00, 0x00, 0x08});                          // vector: extended
    p += bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,    // CID
                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    return p;
}

// Written out by hand, field by field, rather than from the builder's own constants.
QByteArray goldenPacket()
{
    // Sizes: a 38-byte root layer, a 77-byte framing layer and an 11-byte DMP header with the
    // start code, then 512 slots, 638 bytes in all.
    QByteArray p;
    // Root layer
    p += bytes({0x00, 0x10});                                   // preamble size
    p += bytes({0x00, 0x00});                                   // postamble size
    p += QByteArray("ASC-E1.17\0\0\0", 12);                     // packet identifier, NUL padded
    p += bytes({0x72, 0x6E});                                   // flags 7, length 638 - 16 = 622
    p += bytes({0x00, 0x00, 0x00, 0x04});                       // vector: data packet
    p += bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, // CID in the order the GUID text reads
                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    // Framing layer
    p += bytes({0x72, 0x58});                                // flags 7, length 638 - 38 = 600
    p += bytes({0x00, 0x00, 0x00, 0x02});                    // vector: DMX data
    p += QByteArray("Orvel_Tester").leftJustified(64, '\0'); // source name, NUL padded
    p += bytes({100});                                       // priority
    p += bytes({0x00, 0x00});                                // reserved
    p += bytes({0x00});                                      // sequence number
    p += bytes({0x00});                                      // options
    p += bytes({0x00, 0x01});                                // universe
    // DMP layer
    p += bytes({0x72, 0x0B});            // flags 7, length 638 - 115 = 523
    p += bytes({0x02});                  // vector: set property
    p += bytes({0xA1});                  // address and data type
    p += bytes({0x00, 0x00});            // first property address
    p += bytes({0x00, 0x01});            // address increment
    p += bytes({0x02, 0x01});            // property count: start code plus 512 slots
    p += bytes({0x00});                  // start code
    // frameBytes gives one byte ahead of slot 1; it is skipped because the start code was written
    // just above.
    p += frameBytes(rampFrame()).mid(1); // slots 1..512
    return p;
}
} // namespace

using InputSetup = std::function<void(PacketInput&)>;
// Registers the setup callback type so headerFields_data can store it in a QTest column.
Q_DECLARE_METATYPE(InputSetup)

class TestAcnClasses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goldenPacket512();
    void builderOverwritesEveryByteOfAStaleBuffer();
    void builderRefusesSmallBuffer_data();
    void builderRefusesSmallBuffer();
    void builderCutsAnOverlongName();
    void dataLength_data();
    void dataLength();
    void headerFields_data();
    void headerFields();
    void sourceName_data();
    void sourceName();
    void goldenSyncPacket();
    void goldenDiscoveryPacket();
    void discoveryListLength_data();
    void discoveryListLength();
};

void TestAcnClasses::goldenPacket512()
{
    const QByteArray golden = goldenPacket();
    QCOMPARE(golden.size(), 638); // guards the hand-written golden itself

    // build truncates to the returned length, so a refused build would show up here as size 0
    // rather than as a byte mismatch.
    const QByteArray packet = build(goldenInput());
    QCOMPARE(packet.size(), 638);
    // The four length words are compared first, so a failure names the wrong field before the full
    // byte comparison runs.
    QCOMPARE(packet.mid(16, 2), bytes({0x72, 0x6E}));
    QCOMPARE(packet.mid(38, 2), bytes({0x72, 0x58}));
    QCOMPARE(packet.mid(115, 2), bytes({0x72, 0x0B}));
    QCOMPARE(packet.mid(123, 2), bytes({0x02, 0x01}));
    VERIFY_SAME_BYTES(packet, golden);
}

void TestAcnClasses::builderOverwritesEveryByteOfAStaleBuffer()
{
    // The frame sender reuses one buffer for every universe; nothing of the previous packet may survive,
    // and nothing past the packet may be touched.
    const PacketInput input = goldenInput();
    // 700 bytes leave 62 bytes past the 638-byte packet, which must keep their 0xEE.
    QByteArray buffer(700, '\xEE');
    const std::size_t length =
        buildSACNPacket(input.Source, 1, 0, input.Levels, 512,
                        {reinterpret_cast<std::uint8_t*>(buffer.data()), static_cast<std::size_t>(buffer.size())});
    QCOMPARE(length, std::size_t{638});
    VERIFY_SAME_BYTES(buffer.left(638), goldenPacket());
    QCOMPARE(buffer.mid(638), QByteArray(700 - 638, '\xEE'));
}

void TestAcnClasses::builderRefusesSmallBuffer_data()
{
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<int>("written");

    // 637 is one byte short of 126 header bytes plus 512 slots; 225 is one short of 126 plus 100.
    QTest::newRow("512 slots do not fit in 637 bytes") << 512 << 637 << 0;
    QTest::newRow("100 slots do not fit in 225 bytes") << 100 << 225 << 0;
    // A zero-length span must be refused even for one slot, which needs 127 bytes.
    QTest::newRow("an empty buffer takes nothing") << 1 << 0 << 0;
    QTest::newRow("512 slots fit exactly in 638 bytes") << 512 << 638 << 638;
    // A buffer larger than needed is accepted, and only the packet's own 226 bytes are written.
    QTest::newRow("100 slots in a full-size buffer use 226 bytes") << 100 << 638 << 226;
}

void TestAcnClasses::builderRefusesSmallBuffer()
{
    QFETCH(int, slotCount);
    QFETCH(int, bufferSize);
    QFETCH(int, written);

    TSACNSource source;
    // Only a name is set; the other source fields keep their defaults, since this test looks only
    // at the returned length and the untouched tail.
    source.Name = "x";
    const TDMXArray levels = rampFrame();
    QByteArray buffer(bufferSize, '\xEE');
    const std::size_t length =
        buildSACNPacket(source, 1, 0, levels, slotCount,
                        {reinterpret_cast<std::uint8_t*>(buffer.data()), static_cast<std::size_t>(buffer.size())});
    QCOMPARE(length, static_cast<std::size_t>(written));
    // A refused build leaves the buffer as it was; an accepted one stops at its own length.
    QCOMPARE(buffer.mid(written), QByteArray(bufferSize - written, '\xEE'));
}

void TestAcnClasses::builderCutsAnOverlongName()
{
    // A source filled in by hand, not through SetName, must still leave the name field NUL-terminated.
    TSACNSource source;
    // Setting 100 bytes directly skips sourceNameBytes' 63-byte limit, so the builder itself must
    // cut the name.
    source.Name = QByteArray(100, 'n');
    QByteArray buffer(638, '\xEE');
    QCOMPARE(buildSACNPacket(source, 1, 0, rampFrame(), 512,
                             {reinterpret_cast<std::uint8_t*>(buffer.data()), static_cast<std::size_t>(buffer.size())}),
             std::size_t{638});
    // Bytes 44 to 107 are the name field: 63 name bytes, then a NUL in the last place.
    QCOMPARE(buffer.mid(44, 64), QByteArray(QByteArray(63, 'n') + '\0'));
    QCOMPARE(static_cast<std::uint8_t>(buffer.at(108)), std::uint8_t{0}); // priority untouched by the name
}

void TestAcnClasses::dataLength_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("rootLength");
    QTest::addColumn<QByteArray>("framingLength");
    QTest::addColumn<QByteArray>("dmpLength");
    QTest::addColumn<QByteArray>("propertyCount");

    // Each length word is 0x7000 plus the byte count from that word to the end: 638 - 16 = 622 =
    // 0x26E, 638 - 38 = 600 = 0x258 and 638 - 115 = 523 = 0x20B; the property count is the slot
    // count plus one for the start code.
    QTest::newRow("512 slots, the whole frame") << 512 << 512 << 638 << bytes({0x72, 0x6E}) << bytes({0x72, 0x58})
                                                << bytes({0x72, 0x0B}) << bytes({0x02, 0x01});
    // 100 slots make 226 bytes, so the lengths are 210 = 0xD2, 188 = 0xBC and 111 = 0x6F, and the
    // count is 101 = 0x65.
    QTest::newRow("100 slots shorten all three lengths")
        << 100 << 100 << 226 << bytes({0x70, 0xD2}) << bytes({0x70, 0xBC}) << bytes({0x70, 0x6F})
        << bytes({0x00, 0x65});
    // 382 - 16 = 366 = 0x16E, so a 1 reaches the low nibble of the flags byte.
    QTest::newRow("256 slots carry into the high length byte")
        << 256 << 256 << 382 << bytes({0x71, 0x6E}) << bytes({0x71, 0x58}) << bytes({0x71, 0x0B})
        << bytes({0x01, 0x01});
    QTest::newRow("1 slot, the shortest packet")
        << 1 << 1 << 127 << bytes({0x70, 0x6F}) << bytes({0x70, 0x59}) << bytes({0x70, 0x0C}) << bytes({0x00, 0x02});
    // The builder clamps the slot count into 1..512, so 0 gives the same 127-byte packet as 1
    // slot, and 600 gives the same packet as 512.
    QTest::newRow("0 slots are raised to 1")
        << 0 << 1 << 127 << bytes({0x70, 0x6F}) << bytes({0x70, 0x59}) << bytes({0x70, 0x0C}) << bytes({0x00, 0x02});
    QTest::newRow("600 slots are cut to 512") << 600 << 512 << 638 << bytes({0x72, 0x6E}) << bytes({0x72, 0x58})
                                              << bytes({0x72, 0x0B}) << bytes({0x02, 0x01});
}

void TestAcnClasses::dataLength()
{
    QFETCH(int, dataLength);
    QFETCH(int, stored);
    QFETCH(int, size);
    QFETCH(QByteArray, rootLength);
    QFETCH(QByteArray, framingLength);
    QFETCH(QByteArray, dmpLength);
    QFETCH(QByteArray, propertyCount);

    PacketInput input = goldenInput();
    input.Slots = dataLength;
    const QByteArray packet = build(input);
    QCOMPARE(packet.size(), size);
    QCOMPARE(packet.mid(16, 2), rootLength);
    QCOMPARE(packet.mid(38, 2), framingLength);
    QCOMPARE(packet.mid(115, 2), dmpLength);
    QCOMPARE(packet.mid(123, 2), propertyCount);
    // The header ahead of the lengths does not move with the slot count.
    QCOMPARE(packet.mid(44, 12), QByteArray("Orvel_Tester"));
    // The universe stays 1 at offset 113 whatever the slot count.
    QCOMPARE(packet.mid(113, 2), bytes({0x00, 0x01}));
    // Slots start at 126, right after the start code at 125, and hold the first `stored` ramp
    // values.
    VERIFY_SAME_BYTES(packet.mid(126), frameBytes(rampFrame()).mid(1, stored));
    QCOMPARE(static_cast<std::uint8_t>(packet.back()), static_cast<std::uint8_t>(stored % 256)); // slot N last
}

void TestAcnClasses::headerFields_data()
{
    QTest::addColumn<InputSetup>("setup");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("expected");

    // 300 = 0x012C, written big-endian at offset 113.
    QTest::newRow("universe 300 goes out high byte first")
        << InputSetup([](PacketInput& p) { p.Universe = 300; }) << 113 << bytes({0x01, 0x2C});
    // 63999 = 0xF9FF, the highest universe the reader accepts.
    QTest::newRow("universe 63999") << InputSetup([](PacketInput& p) { p.Universe = 63999; }) << 113
                                    << bytes({0xF9, 0xFF});
    // The default input has no CID set, so this row supplies it and checks the 16 bytes at offset
    // 22.
    QTest::newRow("CID bytes follow the GUID text")
        << InputSetup([](PacketInput& p) { p.Source.CID = cidFromUuid(kCID); }) << 22
        << bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    // Every group here has its high bit set, and each group must still come out in text order.
    QTest::newRow("CID with high-bit bytes in every group") << InputSetup([](PacketInput& p) {
        p.Source.CID = cidFromUuid(QUuid(QStringLiteral("{FEDCBA98-F654-E210-F0E1-D2C3B4A59687}")));
    }) << 22 << bytes({0xFE, 0xDC, 0xBA, 0x98, 0xF6, 0x54, 0xE2, 0x10, 0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87});
    QTest::newRow("sequence number as given")
        << InputSetup([](PacketInput& p) { p.Sequence = 0xA5; }) << 111 << bytes({0xA5});
    QTest::newRow("priority as given") << InputSetup([](PacketInput& p) { p.Source.Priority = 200; }) << 108
                                       << bytes({200});
    // Offset 125 holds the start code; the ramp slots 1 and 2 follow it.
    QTest::newRow("start code ahead of slot 1")
        << InputSetup([](PacketInput& p) { p.Source.StartCode = 0xCC; }) << 125 << bytes({0xCC, 0x01, 0x02});
    // 7962 = 0x1F1A, at offsets 109 and 110.
    QTest::newRow("synchronization address 7962, high byte first, where 2009 had reserved bytes")
        << InputSetup([](PacketInput& p) { p.Source.SyncAddress = 7962; }) << 109 << bytes({0x1F, 0x1A});
    // Only 0x40 may appear at the options offset 112.
    QTest::newRow("a terminating packet sets Stream_Terminated, bit 6, alone")
        << InputSetup([](PacketInput& p) { p.Options = e131::kOptionStreamTerminated; }) << 112 << bytes({0x40});
    // A nonzero sync address alone sets no option bit, so the options byte stays 0.
    QTest::newRow("synchronized data leaves Preview and Force_Synchronization clear")
        << InputSetup([](PacketInput& p) { p.Source.SyncAddress = 1; }) << 112 << bytes({0x00});
}

void TestAcnClasses::headerFields()
{
    QFETCH(InputSetup, setup);
    QFETCH(int, offset);
    QFETCH(QByteArray, expected);

    // Starts from the default input, not goldenInput, so only the field the setup changes differs.
    PacketInput input;
    setup(input);
    const QByteArray packet = build(input);
    QCOMPARE(packet.mid(offset, expected.size()), expected);
}

void TestAcnClasses::sourceName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("stored");

    const QString euro = QString::fromUtf8("\xE2\x82\xAC");     // three bytes
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80"); // four bytes, a surrogate pair in QString
    const QString eAcute = QString::fromUtf8("\xC3\xA9");       // two bytes

    QTest::newRow("short name is followed by zeros") << QStringLiteral("Orvel_Tester") << QByteArray("Orvel_Tester");
    QTest::newRow("empty name leaves the field zero") << QString() << QByteArray();
    // The 64-byte field keeps one byte for the terminating NUL, so 63 bytes is the longest name it
    // can store.
    QTest::newRow("63 bytes fit with the NUL left over") << QString(63, u'a') << QByteArray(63, 'a');
    QTest::newRow("64 bytes are cut to 63") << QString(64, u'a') << QByteArray(63, 'a');
    QTest::newRow("200 bytes are cut to 63") << QString(200, u'a') << QByteArray(63, 'a');
    QTest::newRow("multi-byte name within the limit is kept as UTF-8")
        << QString(QStringLiteral("B") + eAcute + QStringLiteral("hne ") + euro)
        << QByteArray("B\xC3\xA9hne \xE2\x82\xAC");
    // 62 ASCII bytes plus the two-byte é would make 64, so the é is dropped rather than split.
    QTest::newRow("two-byte character across the cut is dropped whole")
        << QString(QString(62, u'a') + eAcute) << QByteArray(62, 'a');
    // 60 + 3 = 63 bytes fills the field exactly; the trailing 'b' is what gets cut.
    QTest::newRow("three-byte character ending at the cut is kept")
        << QString(QString(60, u'a') + euro + QStringLiteral("b")) << QByteArray(QByteArray(60, 'a') + "\xE2\x82\xAC");
    // 61 + 3 = 64 is one byte over, so the whole euro sign goes.
    QTest::newRow("three-byte character across the cut is dropped whole")
        << QString(QString(61, u'a') + euro) << QByteArray(61, 'a');
    // 60 + 4 = 64; the code point is two QChars but is dropped as one.
    QTest::newRow("four-byte character across the cut is dropped whole")
        << QString(QString(60, u'a') + grin) << QByteArray(60, 'a');
}

void TestAcnClasses::sourceName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, stored);

    PacketInput input;
    // sourceNameBytes does the UTF-8 encoding and cutting; the builder then copies those bytes
    // into the field and pads it with NULs.
    input.Source.Name = sourceNameBytes(name);
    QCOMPARE(input.Source.Name, stored);
    QVERIFY(stored.size() <= 63);
    const QByteArray packet = build(input);
    // The whole 64-byte field is compared, so any stale byte would show up as nonzero padding.
    VERIFY_SAME_BYTES(packet.mid(44, 64), stored.leftJustified(64, '\0'));
    QCOMPARE(static_cast<std::uint8_t>(packet.at(108)), std::uint8_t{0}); // the priority after it is untouched
}

void TestAcnClasses::goldenSyncPacket()
{
    // 49 bytes: the 38-byte root layer, then the framing layer's flags and length, vector,
    // sequence, universe and reserved fields.
    QByteArray golden = extendedRootLayer(49);
    golden += bytes({0x70, 0x0B});             // flags 7, length 49 - 38 = 11
    golden += bytes({0x00, 0x00, 0x00, 0x01}); // vector: synchronization
    golden += bytes({0xC8});                   // its own sequence number
    golden += bytes({0xF9, 0xFF});             // the universe it synchronizes
    golden += bytes({0x00, 0x00});             // reserved
    QCOMPARE(golden.size(), 49);

    // 60 bytes leave 11 bytes past the packet, which must keep their 0xEE.
    QByteArray packet(60, '\xEE');
    QCOMPARE(buildSyncPacket(cidFromUuid(kCID), 0xC8, 63999, span(packet)), std::size_t{49});
    VERIFY_SAME_BYTES(packet.left(49), golden);
    QCOMPARE(packet.mid(49), QByteArray(11, '\xEE'));

    // 48 bytes is one short of a synchronization packet, so the builder writes nothing and returns
    // 0.
    QByteArray small(48, '\xEE');
    QCOMPARE(buildSyncPacket(cidFromUuid(kCID), 0, 1, span(small)), std::size_t{0});
    QCOMPARE(small, QByteArray(48, '\xEE'));
}

void TestAcnClasses::goldenDiscoveryPacket()
{
    // 126 bytes: the root layer, a framing layer up to the discovery layer at 112, its 8-byte
    // header, then three 2-byte universes.
    QByteArray golden = extendedRootLayer(126);
    golden += bytes({0x70, 0x58});                                // flags 7, length 126 - 38 = 88
    golden += bytes({0x00, 0x00, 0x00, 0x02});                    // vector: universe discovery
    golden += QByteArray("Orvel_Tester").leftJustified(64, '\0'); // source name, NUL padded
    golden += bytes({0x00, 0x00, 0x00, 0x00});                    // reserved
    golden += bytes({0x70, 0x0E});                                // flags 7, length 126 - 112 = 14
    golden += bytes({0x00, 0x00, 0x00, 0x01});                    // vector: universe list
    golden += bytes({0x00});                                      // page
    golden += bytes({0x00});                                      // last page
    golden += bytes({0x00, 0x01, 0x00, 0x07, 0x01, 0x2C});        // universes 1, 7, 300
    QCOMPARE(golden.size(), 126);

    // 1144 bytes is room for a full page, so only the list limits the result.
    VERIFY_SAME_BYTES(buildDiscovery({1, 7, 300}, 1144), golden);
}

void TestAcnClasses::discoveryListLength_data()
{
    QTest::addColumn<int>("universes");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("lengths"); // root, framing and discovery layer flags and length

    // With no universes the packet ends at 120, right after the page fields: 104 = 0x68, 82 = 0x52
    // and 8 = 0x08.
    QTest::newRow("an empty list announces the source alone")
        << 0 << 1144 << 120 << bytes({0x70, 0x68, 0x70, 0x52, 0x70, 0x08});
    // 512 universes add 1024 bytes: 1128 = 0x468, 1106 = 0x452 and 1032 = 0x408.
    QTest::newRow("a full page of 512 universes") << 512 << 1144 << 1144 << bytes({0x74, 0x68, 0x74, 0x52, 0x74, 0x08});
    // The builder refuses a list longer than one page and returns 0, even with a 2000-byte buffer.
    QTest::newRow("513 universes need a second page, which is never sent") << 513 << 2000 << 0 << QByteArray();
    // Three universes need 126 bytes, one more than offered.
    QTest::newRow("3 universes do not fit in 125 bytes") << 3 << 125 << 0 << QByteArray();
}

void TestAcnClasses::discoveryListLength()
{
    QFETCH(int, universes);
    QFETCH(int, bufferSize);
    QFETCH(int, size);
    QFETCH(QByteArray, lengths);

    std::vector<std::uint16_t> list;
    // The list is universes 1 to N, so the last entry equals the count and can be checked at the
    // packet's end.
    for (int i = 1; i <= universes; ++i)
        list.push_back(static_cast<std::uint16_t>(i));
    const QByteArray packet = buildDiscovery(list, bufferSize);
    QCOMPARE(packet.size(), size);
    // A refused build yields an empty array, which has no length words to check.
    if (size == 0)
        return;
    // Offset 112 holds the discovery layer's flags and length word.
    QCOMPARE(packet.mid(16, 2) + packet.mid(38, 2) + packet.mid(112, 2), lengths);
    // The list runs to the end of the packet, in the order given.
    if (universes > 0)
        QCOMPARE(packet.right(2), bytes({universes >> 8, universes & 0xFF}));
}

// QTEST_APPLESS_MAIN runs the test object without constructing a Qt application object.
QTEST_APPLESS_MAIN(TestAcnClasses)
#include "test_acn_classes.moc"
