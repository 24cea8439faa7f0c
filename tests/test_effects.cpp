/*
 * Tests for fillEffect and effectStepInterval. Most tests read levels from a TDMXArray that
 * fillEffect filled for a range, an effect and a time. The data rows fix each shape's level at
 * chosen points, how period and spread are clamped, and the phase each channel takes from the
 * spread. Two plain tests check that a full spread moves the wave one channel per share of the
 * period, and that a time many whole periods later gives the same frame. The last rows fix how a
 * frame-rate cap and a chaser period combine into the step interval.
 */
#include "model/effects.h"

#include <QList>
#include <QTest>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;

// Fades and effects as levels over time: each shape through its period, the spread across the channels, a wave
// that runs up the range, and how often the effect steps.
class TestEffects : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shapesThroughTheirPeriod_data();
    void shapesThroughTheirPeriod();
    void spreadAcrossTheRange_data();
    void spreadAcrossTheRange();
    void theWaveRunsUpTheRange();
    void noDriftAfterDaysOfRunning();
    void stepInterval_data();
    void stepInterval();
};

// Needed so that TEffectShape can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TEffectShape)

namespace {
// One channel: the shape alone.
int levelAt(TEffectShape shape, std::chrono::milliseconds period, std::uint8_t top, std::chrono::milliseconds t)
{
    // The frame is zeroed, and the range is slot 1 alone with spread 0, so slot 1 carries the
    // shape's level at t and nothing else.
    TDMXArray levels{};
    fillEffect(levels, {1, 1}, {shape, period, 0, top}, t);
    return levels[1];
}
} // namespace

void TestEffects::shapesThroughTheirPeriod_data()
{
    QTest::addColumn<TEffectShape>("shape");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<int>("level");

    const auto up = TEffectShape::esRampUp;
    const auto down = TEffectShape::esRampDown;
    const auto triangle = TEffectShape::esTriangle;
    const auto sine = TEffectShape::esSine;
    QTest::newRow("ramp up starts at 0") << up << 1000 << 255 << 0 << 0;
    // 0.25 × 255 = 63.75, which rounds to 64; the next row shows that 127.5 rounds up to 128.
    QTest::newRow("ramp up a quarter in") << up << 1000 << 255 << 250 << 64;
    QTest::newRow("ramp up half way, 127.5 up") << up << 1000 << 255 << 500 << 128;
    QTest::newRow("ramp up just before its end is full") << up << 1000 << 255 << 999 << 255;
    QTest::newRow("ramp up starts again after one period") << up << 1000 << 255 << 1000 << 0;
    QTest::newRow("ramp down starts full") << down << 1000 << 255 << 0 << 255;
    // 255 − 63.75 = 191.25, which rounds to 191.
    QTest::newRow("ramp down a quarter in") << down << 1000 << 255 << 250 << 191;
    QTest::newRow("ramp down just before its end is out") << down << 1000 << 255 << 999 << 0;
    QTest::newRow("triangle starts at 0") << triangle << 1000 << 255 << 0 << 0;
    // The triangle rises over the first half of the period, so a quarter in is half of 255, 127.5,
    // which rounds to 128.
    QTest::newRow("triangle a quarter in") << triangle << 1000 << 255 << 250 << 128;
    QTest::newRow("triangle peaks half way") << triangle << 1000 << 255 << 500 << 255;
    QTest::newRow("triangle falls back") << triangle << 1000 << 255 << 750 << 128;
    QTest::newRow("sine starts at 0") << sine << 600 << 255 << 0 << 0;
    // The sine rows fit (1 − cos(2π·t/period)) / 2 × top: a sixth in gives 0.25 × 255 = 63.75, and
    // a third in gives 0.75 × 255 = 191.25.
    QTest::newRow("sine a sixth in is a quarter up") << sine << 600 << 255 << 100 << 64;
    QTest::newRow("sine a third in is three quarters up") << sine << 600 << 255 << 200 << 191;
    QTest::newRow("sine peaks half way") << sine << 600 << 255 << 300 << 255;
    QTest::newRow("the top level scales the wave") << triangle << 1000 << 100 << 500 << 100;
    QTest::newRow("a top level of 0 keeps it dark") << sine << 1000 << 0 << 500 << 0;
    // −250 ms is 750 ms into the period: 0.75 × 255 = 191.25, so 191.
    QTest::newRow("time before the start counts back") << up << 1000 << 255 << -250 << 191;
    QTest::newRow("the shortest period") << up << 100 << 255 << 50 << 128;
    QTest::newRow("the longest period") << up << 60000 << 255 << 30000 << 128;
    // Periods are held within 100 to 60000 ms. 0 becomes 100, so 50 ms is half way. 100000 becomes
    // 60000, so 30000 ms is half way, not the 0.3 × 255 ≈ 77 that an unclamped period would give.
    QTest::newRow("a period under the shortest is the shortest") << up << 0 << 255 << 50 << 128;
    QTest::newRow("a period over the longest is the longest") << up << 100000 << 255 << 30000 << 128;
}

void TestEffects::shapesThroughTheirPeriod()
{
    QFETCH(TEffectShape, shape);
    QFETCH(int, period);
    QFETCH(int, top);
    QFETCH(int, elapsed);
    QFETCH(int, level);
    QCOMPARE(levelAt(shape, std::chrono::milliseconds{period}, static_cast<std::uint8_t>(top),
                     std::chrono::milliseconds{elapsed}),
             level);
}

void TestEffects::spreadAcrossTheRange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("spread");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<QList<int>>("levels");

    // Ramp up over 1000 ms: the level is the channel's phase times 255.
    QTest::newRow("no spread: all together") << 1 << 4 << 0 << 250 << QList<int>{64, 64, 64, 64};
    // A full spread sets channel k back by (k − 1)/4 of a period. At t = 0, channel 2 is 0.75 in
    // (191), channel 3 is 0.5 in (128) and channel 4 is 0.25 in (64).
    QTest::newRow("full spread: one period over four channels") << 1 << 4 << 100 << 0 << QList<int>{0, 191, 128, 64};
    // A half spread sets each channel back an eighth: 0.875 × 255 = 223.1, 0.75 gives 191, and
    // 0.625 × 255 = 159.4.
    QTest::newRow("half spread: half a period over four channels") << 1 << 4 << 50 << 0 << QList<int>{0, 223, 191, 159};
    // Phases count from channel 10. At 250 ms, channel 10 is 0.25 in (64), 11 is at 0 (0), 12 is
    // at 0.75 (191) and 13 is at 0.5 (128).
    QTest::newRow("the range, not the frame, is what the spread covers")
        << 10 << 13 << 100 << 250 << QList<int>{64, 0, 191, 128};
    QTest::newRow("one channel ignores the spread") << 512 << 512 << 100 << 500 << QList<int>{128};
    QTest::newRow("a spread over 100 is 100") << 1 << 4 << 250 << 0 << QList<int>{0, 191, 128, 64};
    QTest::newRow("a spread under 0 is 0") << 1 << 4 << -50 << 250 << QList<int>{64, 64, 64, 64};
}

void TestEffects::spreadAcrossTheRange()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, spread);
    QFETCH(int, elapsed);
    QFETCH(QList<int>, levels);

    TDMXArray frame;
    frame.fill(9); // what an earlier range left must go; the start code must stay
    fillEffect(frame, {start, end}, {TEffectShape::esRampUp, 1000ms, spread, 255}, std::chrono::milliseconds{elapsed});
    QCOMPARE(int(frame[0]), 9);
    for (int c = 1; c <= kDMXSlots; ++c) {
        // Every slot outside the range must read 0, so fillEffect has to clear the rest of the
        // frame as well as write the range.
        const int expected = c >= start && c <= end ? levels.at(c - start) : 0;
        QVERIFY2(frame.at(static_cast<std::size_t>(c)) == expected,
                 qPrintable(QStringLiteral("channel %1 is %2").arg(c).arg(frame.at(std::size_t(c)))));
    }
}

void TestEffects::theWaveRunsUpTheRange()
{
    // With full spread over eight channels, each channel shows an eighth of a period later what the channel
    // below it showed: the wave travels from the start of the range to its end, and channel 1 follows 8.
    const TEffect effect{TEffectShape::esSine, 800ms, 100, 255};
    // At 799 ms, t + 100 ms runs past the end of the 800 ms period, so the comparison is also
    // checked across the wrap.
    for (const auto t : {0ms, 30ms, 410ms, 799ms}) {
        TDMXArray now{};
        TDMXArray later{};
        fillEffect(now, {1, 8}, effect, t);
        // 100 ms is the 800 ms period shared out over the eight channels.
        fillEffect(later, {1, 8}, effect, t + 100ms);
        for (std::size_t c = 1; c < 8; ++c)
            QCOMPARE(later[c + 1], now[c]);
        // Channel 8 is set back seven eighths of a period, which is the same as one eighth ahead,
        // so channel 1 later matches it.
        QCOMPARE(later[1], now[8]);
    }
}

void TestEffects::noDriftAfterDaysOfRunning()
{
    const TEffect effect{TEffectShape::esTriangle, 60000ms, 37, 255};
    TDMXArray first{};
    TDMXArray weeksLater{};
    fillEffect(first, {1, 512}, effect, 12345ms);
    // This adds 1000000 whole periods of 60000 ms, 6 × 10^10 ms, more than a 32-bit millisecond
    // count can hold. Because the added time is whole periods, every channel must land on exactly
    // the level it had at 12345 ms.
    fillEffect(weeksLater, {1, 512}, effect, 12345ms + 1000000 * 60000ms);
    QVERIFY(first == weeksLater);
}

void TestEffects::stepInterval_data()
{
    QTest::addColumn<int>("maxRate"); // 0: no limit
    QTest::addColumn<int>("chaserPeriod");
    QTest::addColumn<int>("interval");

    // The interval is the longer of the chaser period and 1000 / rate rounded up. 1000 / 44 =
    // 22.7, so 23 ms, which the 200 ms chaser outlasts.
    QTest::newRow("the chaser slower than the rate cap") << 44 << 200 << 200;
    QTest::newRow("the rate cap slower than the chaser, frame time rounded up") << 44 << 10 << 23;
    // 1000 / 10 = 100 ms, which is longer than the 30 ms chaser.
    QTest::newRow("a low rate cap holds a fast chaser back") << 10 << 30 << 100;
    QTest::newRow("the highest rate cap leaves the fastest chaser") << 1000 << 30 << 30;
    QTest::newRow("one frame a second against the fastest chaser") << 1 << 30 << 1000;
    QTest::newRow("the slowest chaser") << 1 << 2000 << 2000;
    // 1000 / 3 = 333.3, which rounds up to 334.
    QTest::newRow("a third of a millisecond counts as a whole one") << 3 << 30 << 334;
    QTest::newRow("no limit: the chaser's period") << 0 << 30 << 30;
    // With neither a cap nor a period, the interval is still 1 ms, never 0.
    QTest::newRow("no limit and no period still waits a millisecond") << 0 << 0 << 1;
}

void TestEffects::stepInterval()
{
    QFETCH(int, maxRate);
    QFETCH(int, chaserPeriod);
    QFETCH(int, interval);
    // A rate of 0 in the table means no cap and is passed as an empty optional.
    const std::optional<int> rate = maxRate > 0 ? std::optional<int>(maxRate) : std::nullopt;
    QCOMPARE(effectStepInterval(rate, std::chrono::milliseconds{chaserPeriod}).count(), interval);
}

QTEST_GUILESS_MAIN(TestEffects)
#include "test_effects.moc"
