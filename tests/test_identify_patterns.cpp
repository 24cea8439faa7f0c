/*
 * Tests for fillAddressPattern and fillUniversePattern. Each row starts from a frame with every
 * slot at 0xEE and the start code at 0x55, so any slot a pattern fails to write shows up. Slot 0
 * must still hold its start code afterwards.
 */
#include "model/identify_patterns.h"

#include <QTest>

// The identify patterns: where each slot says its own address, and where slots 1 and 2 say the universe.
class TestIdentifyPatterns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addressPattern_data();
    void addressPattern();
    void universePattern_data();
    void universePattern();
};

namespace {
// Neither pattern may touch slot 0, so a start code that differs from the pattern levels shows
// whether it survived.
constexpr std::uint8_t kStartCode = 0x55;

TDMXArray dirtyFrame()
{
    TDMXArray levels;
    levels.fill(0xEE); // nothing of an earlier pattern may be left
    levels[0] = kStartCode;
    return levels;
}
} // namespace

void TestIdentifyPatterns::addressPattern_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("level");
    QTest::newRow("slot 1 carries 1") << 1 << 1;
    QTest::newRow("slot 2 carries 2") << 2 << 2;
    QTest::newRow("slot 255 carries 255") << 255 << 255;
    // Each slot carries its number modulo 256: 256 wraps to 0 and 257 to 1, 300 − 256 = 44, and
    // 511 − 256 = 255.
    QTest::newRow("slot 256 carries 0") << 256 << 0;
    QTest::newRow("slot 257 starts again at 1") << 257 << 1;
    QTest::newRow("slot 300 carries 44") << 300 << 44;
    QTest::newRow("slot 511 carries 255") << 511 << 255;
    QTest::newRow("slot 512 carries 0") << 512 << 0;
}

void TestIdentifyPatterns::addressPattern()
{
    QFETCH(int, slot);
    QFETCH(int, level);
    TDMXArray levels = dirtyFrame();
    fillAddressPattern(levels);
    QCOMPARE(int(levels.at(static_cast<std::size_t>(slot))), level);
    QCOMPARE(int(levels[0]), int(kStartCode));
}

void TestIdentifyPatterns::universePattern_data()
{
    QTest::addColumn<int>("universe");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    // Slot 1 takes the universe's high byte and slot 2 its low byte: 63999 = 249 × 256 + 255, and
    // 32767 = 127 × 256 + 255.
    QTest::newRow("universe 1 on a dark frame") << 1 << 0 << 0 << 1;
    QTest::newRow("universe 255") << 255 << 0 << 0 << 255;
    QTest::newRow("universe 256 moves into the high byte") << 256 << 0 << 1 << 0;
    QTest::newRow("universe 4660 is 0x12 0x34") << 0x1234 << 0 << 0x12 << 0x34;
    QTest::newRow("the highest E1.31 universe") << 63999 << 0 << 249 << 255;
    QTest::newRow("the highest Art-Net Port-Address") << 32767 << 0 << 127 << 255;
    QTest::newRow("Port-Address 0") << 0 << 0 << 0 << 0;
    QTest::newRow("the rest at a chosen level") << 7 << 128 << 0 << 7;
    QTest::newRow("the rest at full") << 7 << 255 << 0 << 7;
}

void TestIdentifyPatterns::universePattern()
{
    QFETCH(int, universe);
    QFETCH(int, level);
    QFETCH(int, high);
    QFETCH(int, low);
    TDMXArray levels = dirtyFrame();
    // The level is passed separately from the universe; a level of 0 leaves the rest of the frame
    // dark.
    fillUniversePattern(levels, static_cast<std::uint16_t>(universe), static_cast<std::uint8_t>(level));
    QCOMPARE(int(levels[0]), int(kStartCode));
    QCOMPARE(int(levels[1]), high);
    QCOMPARE(int(levels[2]), low);
    // Every slot from 3 to the end of the frame takes the level, covering all slots after the two
    // universe bytes.
    for (std::size_t slot = 3; slot < levels.size(); ++slot)
        QVERIFY2(levels[slot] == level, qPrintable(QStringLiteral("slot %1").arg(slot)));
}

QTEST_GUILESS_MAIN(TestIdentifyPatterns)
#include "test_identify_patterns.moc"
