// The DMX Pro's RDM messages byte by byte, and the reader of what the widget sends back, whatever arrives.
#include "support/bytes.h"
#include "transport/pro_messages.h"

#include <QTest>

#include <vector>

namespace {
// Copies the bytes into a QByteArray so that VERIFY_SAME_BYTES can compare them with the golden
// data.
QByteArray toBytes(std::span<const std::uint8_t> data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

std::vector<std::uint8_t> fromBytes(const QByteArray& data)
{
    return {data.begin(), data.end()};
}

// Drains every whole message the reader holds. Next returns false once no complete message is
// left, and any partial message stays buffered.
std::vector<TProWidgetMessage> readAll(TProMessageReader& reader)
{
    std::vector<TProWidgetMessage> messages;
    TProWidgetMessage message;
    while (reader.Next(&message))
        messages.push_back(message);
    return messages;
}
} // namespace

class TestProMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messagesMatchTheGoldenBytes();
    void tooLongAMessageIsNotBuilt();
    void messagesSplitAcrossReadsComeWhole();
    void theReaderFindsItsFootingAgain_data();
    void theReaderFindsItsFootingAgain();
    void receivedPacketsLoseTheirStatusByte();
};

void TestProMessages::messagesMatchTheGoldenBytes()
{
    const QByteArray rdm = bytes({0xCC, 0x01, 0x18});
    // The golden frame is 0x7E, label, length low byte, length high byte, payload, 0xE7; three
    // payload bytes give the length bytes 03 00.
    VERIFY_SAME_BYTES(toBytes(proMessageBytes(dmx::kProLabelRdm, fromBytes(rdm))),
                      bytes({0x7E, 0x07, 0x03, 0x00, 0xCC, 0x01, 0x18, 0xE7}));
    VERIFY_SAME_BYTES(toBytes(proMessageBytes(dmx::kProLabelRdmDiscovery, fromBytes(rdm))),
                      bytes({0x7E, 0x0B, 0x03, 0x00, 0xCC, 0x01, 0x18, 0xE7}));
    VERIFY_SAME_BYTES(toBytes(proMessageBytes(dmx::kProLabelSerialNumber, {})), bytes({0x7E, 0x0A, 0x00, 0x00, 0xE7}));
    // A payload of 600 bytes is 0x0258 long, sent low byte first as 0x58 0x02. The four header
    // bytes and the end byte bring the message to 605 bytes.
    const std::vector<std::uint8_t> full(600, 0x55);
    const std::vector<std::uint8_t> message = proMessageBytes(dmx::kProLabelRdm, full);
    QCOMPARE(message.size(), 605u);
    QCOMPARE(message[2], 0x58);
    QCOMPARE(message[3], 0x02);
}

void TestProMessages::tooLongAMessageIsNotBuilt()
{
    // 601 bytes is one past the 600 limit, so an empty vector comes back instead of a message.
    QVERIFY(proMessageBytes(dmx::kProLabelRdm, std::vector<std::uint8_t>(601)).empty());
}

void TestProMessages::messagesSplitAcrossReadsComeWhole()
{
    const QByteArray stream = bytes({0x7E, 0x0C, 0x00, 0x00, 0xE7, 0x7E, 0x05, 0x03, 0x00, 0x00, 0xCC, 0x01, 0xE7});
    TProMessageReader reader;
    std::vector<TProWidgetMessage> messages;
    // Feeds one byte at a time and drains after each one, so both messages are split at every
    // possible point.
    for (const char byte : stream) {
        reader.Feed(std::vector<std::uint8_t>{static_cast<std::uint8_t>(byte)});
        const std::vector<TProWidgetMessage> more = readAll(reader);
        messages.insert(messages.end(), more.begin(), more.end());
    }
    QCOMPARE(messages.size(), 2u);
    // The received message keeps its leading status byte 0x00 here; readProReceived is the one
    // that removes it.
    QCOMPARE(messages[0], (TProWidgetMessage{dmx::kProLabelRdmTimeout, {}}));
    QCOMPARE(messages[1], (TProWidgetMessage{dmx::kProLabelReceived, {0x00, 0xCC, 0x01}}));
    QCOMPARE(reader.Discarded(), 0u);
}

void TestProMessages::theReaderFindsItsFootingAgain_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("discarded");

    const QByteArray timeout = bytes({0x7E, 0x0C, 0x00, 0x00, 0xE7});
    // Discarded counts the bytes skipped before a valid start: here, the three noise bytes.
    QTest::newRow("noise before a message") << bytes({0x00, 0xE7, 0x12}) + timeout << 1 << 3;
    QTest::newRow("a start byte in the noise") << bytes({0x7E, 0x05}) + timeout << 1 << 2;
    // A length of 1 puts the end byte at the sixth byte, which is 0x00, so all six bytes are
    // dropped.
    QTest::newRow("end byte missing where the length says")
        << bytes({0x7E, 0x05, 0x01, 0x00, 0x00, 0x00}) + timeout << 1 << 6;
    // Length 0x0259 is 601, past the limit, so the four header bytes are discarded.
    QTest::newRow("a length past 600") << bytes({0x7E, 0x05, 0x59, 0x02}) + timeout << 1 << 4;
    // The three bytes of the second, unfinished header stay buffered: they are neither returned
    // nor counted as discarded.
    QTest::newRow("half a message waits for the rest") << timeout + timeout.left(3) << 1 << 0;
}

void TestProMessages::theReaderFindsItsFootingAgain()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, messages);
    QFETCH(int, discarded);
    TProMessageReader reader;
    reader.Feed(fromBytes(stream));
    const std::vector<TProWidgetMessage> read = readAll(reader);
    QCOMPARE(static_cast<int>(read.size()), messages);
    for (const TProWidgetMessage& message : read)
        QCOMPARE(message.Label, dmx::kProLabelRdmTimeout);
    QCOMPARE(static_cast<int>(reader.Discarded()), discarded);
}

void TestProMessages::receivedPacketsLoseTheirStatusByte()
{
    std::vector<std::uint8_t> heard;
    // A status byte of 0x00 is accepted and removed; a status of 0x02 and an empty payload both
    // return false.
    QVERIFY(readProReceived(std::vector<std::uint8_t>{0x00, 0xCC, 0x01}, &heard));
    QCOMPARE(heard, (std::vector<std::uint8_t>{0xCC, 0x01}));
    QVERIFY(!readProReceived(std::vector<std::uint8_t>{0x02, 0xCC, 0x01}, &heard));
    QVERIFY(!readProReceived({}, &heard));
}

QTEST_GUILESS_MAIN(TestProMessages)
#include "test_pro_messages.moc"
