#include "transport/ddp_classes.h"

#include "tests/support/bytes.h"

#include <QTest>

#include <array>

namespace {
// Channel n of the block holds n mod 251, so a block shifted by one cannot match, nor one cut at 256.
std::array<std::uint8_t, ddp::kBlockSize> blockPattern()
{
    std::array<std::uint8_t, ddp::kBlockSize> block{};
    for (std::size_t n = 0; n < block.size(); ++n)
        block[n] = static_cast<std::uint8_t>((n + 1) % 251);
    return block;
}

QByteArray toBytes(const std::array<std::uint8_t, ddp::kBlockSize>& block)
{
    return QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
}

QByteArray packetOf(const TDDPHeader& header, const std::array<std::uint8_t, ddp::kBlockSize>& levels = {})
{
    std::array<std::uint8_t, ddp::kPacketSize> buffer{};
    buffer.fill(0xEE); // every byte must be written, none left from before
    buildDDPPacket(header, levels, buffer);
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size()));
}
} // namespace

class TestDdpClasses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newHeaderPacket();
    void dataOffset_data();
    void dataOffset();
    void setFlag_data();
    void setFlag();
    void seqNo_data();
    void seqNo();
    void headerAlone();
};

void TestDdpClasses::newHeaderPacket()
{
    const QByteArray packet = packetOf(TDDPHeader{});
    QCOMPARE(packet.size(), 522);
    VERIFY_SAME_BYTES(packet.left(10), bytes({
                                           0x41,                   // flags: version 1, push
                                           0x01,                   // sequence number
                                           0x02,                   // data type
                                           0x01,                   // source or destination id
                                           0x00, 0x00, 0x00, 0x00, // data offset
                                           0x02, 0x00,             // data length 512
                                       }));
    QCOMPARE(packet.mid(10), QByteArray(512, '\0'));
}

void TestDdpClasses::dataOffset_data()
{
    QTest::addColumn<uint>("offset");
    QTest::addColumn<QByteArray>("offsetBytes");

    QTest::newRow("block 1 starts at 0") << 0u << bytes({0x00, 0x00, 0x00, 0x00});
    QTest::newRow("block 3 starts at 1024") << (3u - 1u) * 512u << bytes({0x00, 0x00, 0x04, 0x00});
    QTest::newRow("block 12, the last one sent, starts at 5632")
        << (12u - 1u) * 512u << bytes({0x00, 0x00, 0x16, 0x00});
    QTest::newRow("all four offset bytes go out high byte first") << 0x12345678u << bytes({0x12, 0x34, 0x56, 0x78});
}

void TestDdpClasses::dataOffset()
{
    QFETCH(uint, offset);
    QFETCH(QByteArray, offsetBytes);

    TDDPHeader header;
    header.DataOffset = offset;
    const QByteArray packet = packetOf(header, blockPattern());
    QCOMPARE(packet.size(), 522);
    VERIFY_SAME_BYTES(packet.left(10), QByteArray(bytes({0x41, 0x01, 0x02, 0x01}) + offsetBytes + bytes({0x02, 0x00})));
    // The levels follow the header directly: channel 1 at offset 10, channel 512 last.
    VERIFY_SAME_BYTES(packet.mid(10), toBytes(blockPattern()));
}

void TestDdpClasses::setFlag_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("value");
    QTest::addColumn<int>("after");

    QTest::newRow("clearing push keeps the version bit") << 0x41 << 0x01 << false << 0x40;
    QTest::newRow("setting push keeps the version bit") << 0x40 << 0x01 << true << 0x41;
    QTest::newRow("setting a set flag changes nothing") << 0x41 << 0x01 << true << 0x41;
    QTest::newRow("clearing a clear flag changes nothing") << 0x40 << 0x01 << false << 0x40;
    QTest::newRow("clearing push leaves every other bit set") << 0xFF << 0x01 << false << 0xFE;
    QTest::newRow("setting push sets no other bit") << 0x00 << 0x01 << true << 0x01;
    QTest::newRow("clearing the version bit leaves push") << 0x41 << 0x40 << false << 0x01;
}

void TestDdpClasses::setFlag()
{
    QFETCH(int, before);
    QFETCH(int, flag);
    QFETCH(bool, value);
    QFETCH(int, after);

    TDDPHeader header;
    header.Flags = static_cast<std::uint8_t>(before);
    header.SetFlag(static_cast<std::uint8_t>(flag), value);
    QCOMPARE(int(header.Flags), after);
    QCOMPARE(int(static_cast<std::uint8_t>(packetOf(header).at(0))), after);
}

void TestDdpClasses::seqNo_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");

    // 0 would tell the receiver the sequence is unused, so it is never sent; past 15 starts again at 1.
    QTest::newRow("0 stores 1") << 0 << 1;
    QTest::newRow("16 stores 1") << 16 << 1;
    QTest::newRow("255 stores 1") << 255 << 1;
    for (int n = 1; n <= 15; ++n)
        QTest::addRow("%d is kept", n) << n << n;
}

void TestDdpClasses::seqNo()
{
    QFETCH(int, value);
    QFETCH(int, stored);

    QCOMPARE(int(ddp::seqNo(static_cast<std::uint8_t>(value))), stored);
}

void TestDdpClasses::headerAlone()
{
    TDDPHeader header;
    header.SeqNo = 12;
    header.DataOffset = 2048;
    header.SetFlag(ddp::kFlagPush, false);
    std::array<std::uint8_t, ddp::kHeaderSize> alone{};
    buildDDPHeader(header, alone);
    const QByteArray written(reinterpret_cast<const char*>(alone.data()), static_cast<qsizetype>(alone.size()));
    VERIFY_SAME_BYTES(written, bytes({0x40, 0x0C, 0x02, 0x01, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00}));
    // The whole packet starts with the same ten bytes.
    VERIFY_SAME_BYTES(packetOf(header, blockPattern()).left(10), written);
}

QTEST_APPLESS_MAIN(TestDdpClasses)
#include "test_ddp_classes.moc"
