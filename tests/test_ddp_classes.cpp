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
} // namespace

class TestDdpClasses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newSenderPacket();
    void dataOffset_data();
    void dataOffset();
    void setFlag_data();
    void setFlag();
    void seqNo_data();
    void seqNo();
    void headerHasNoOffsetOrLength();
    void writePacketMatchesData();
};

void TestDdpClasses::newSenderPacket()
{
    TDDPSender sender;
    QCOMPARE(sender.SeqNo(), std::uint8_t{1});
    const QByteArray packet = sender.Data();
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

    TDDPSender sender;
    sender.DDPPacket.DataOffset = offset;
    sender.DDPPacket.Data = blockPattern();
    const QByteArray packet = sender.Data();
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

    TDDPSender sender;
    sender.DDPPacket.Flags = static_cast<std::uint8_t>(before);
    sender.SetFlag(static_cast<std::uint8_t>(flag), value);
    QCOMPARE(int(sender.DDPPacket.Flags), after);
    QCOMPARE(int(static_cast<std::uint8_t>(sender.Data().at(0))), after);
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

    TDDPSender sender;
    sender.SetSeqNo(7); // anything but 1, so a store of 1 is seen to happen
    sender.SetSeqNo(static_cast<std::uint8_t>(value));
    QCOMPARE(int(sender.SeqNo()), stored);
    QCOMPARE(int(static_cast<std::uint8_t>(sender.Data().at(1))), stored);
}

void TestDdpClasses::headerHasNoOffsetOrLength()
{
    TDDPSender sender;
    sender.DDPPacket.DataOffset = 1024;
    sender.SetSeqNo(9);
    sender.Data(); // leaves length 512 in the packet
    const QByteArray header = sender.Header();
    VERIFY_SAME_BYTES(header, bytes({0x41, 0x09, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // A whole packet afterwards still carries its length.
    QCOMPARE(sender.Data().mid(8, 2), bytes({0x02, 0x00}));
}

void TestDdpClasses::writePacketMatchesData()
{
    TDDPSender sender;
    sender.DDPPacket.DataOffset = 2048;
    sender.DDPPacket.Data = blockPattern();
    sender.SetFlag(ddp::kFlagPush, false);
    sender.SetSeqNo(12);

    std::array<std::uint8_t, ddp::kPacketSize> buffer{};
    buffer.fill(0xEE); // every byte must be written, none left from before
    sender.WritePacket(buffer);
    const QByteArray written(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size()));
    const QByteArray data = sender.Data();
    VERIFY_SAME_BYTES(written, data);
    VERIFY_SAME_BYTES(written.left(10), bytes({0x40, 0x0C, 0x02, 0x01, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00}));
}

QTEST_APPLESS_MAIN(TestDdpClasses)
#include "test_ddp_classes.moc"
