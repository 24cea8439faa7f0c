/*
 * Checks the chaser's pure functions against data tables. lightChaser writes a level to the
 * channels a grouping and position select, writes 0 to the other channels 1..512, and leaves slot
 * 0 as it was. chaseStepForward and chaseStepBack move the position. chaseResetPosition and
 * chaseRunPosition give the positions for Reset and Run. TStepSchedule keeps the step deadlines
 * and is driven only by the time points the test passes in. In the rows, a colour grouping's
 * position is a phase number counted from the range start, and a block grouping's position is the
 * block's first channel.
 */
#include "model/chaser.h"

#include <QList>
#include <QTest>

// The chaser's arithmetic: which channels each grouping lights, where forward, backward, Reset and Run move
// the position, and when a running chase steps.
class TestChaser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lightChaser_data();
    void lightChaser();
    void steps_data();
    void steps();
    void resetAndRunPositions_data();
    void resetAndRunPositions();
    void stepDeadlines_data();
    void stepDeadlines();
    void startRestartsTheGrid();
};

namespace {
// Every step-th channel from first up to last inclusive; last itself is included only when it
// falls on a step.
QList<int> every(int first, int last, int step)
{
    QList<int> channels;
    for (int c = first; c <= last; c += step)
        channels << c;
    return channels;
}

// Data columns hold ints, and each test casts them back to TChaseGrouping.
int grouping(TChaseGrouping value)
{
    return static_cast<int>(value);
}
} // namespace

void TestChaser::lightChaser_data()
{
    QTest::addColumn<int>("grouping");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("position");
    QTest::addColumn<QList<int>>("channels");

    const int rgb = grouping(TChaseGrouping::cgRGB);
    const int rgbw3 = grouping(TChaseGrouping::cgRGBW3);
    const int rgbw4 = grouping(TChaseGrouping::cgRGBW4);
    // Phase 1 of RGB lights 1, 4, ... 511, and phase 2 is the only phase that reaches 512.
    QTest::newRow("RGB phase 1 over the frame") << rgb << 1 << 512 << 1 << every(1, 511, 3);
    QTest::newRow("RGB phase 2 reaches 512") << rgb << 1 << 512 << 2 << every(2, 512, 3);
    QTest::newRow("RGB phase 3 ends at 510") << rgb << 1 << 512 << 3 << every(3, 510, 3);
    // Phases count from the range start, so phase 1 in 5..10 lights 5 and 8.
    QTest::newRow("RGB phase 1 in 5..10") << rgb << 5 << 10 << 1 << QList<int>{5, 8};
    QTest::newRow("RGBW 3CH phase 1") << rgbw3 << 1 << 9 << 1 << QList<int>{1, 4, 7};
    QTest::newRow("RGBW 3CH phase 3") << rgbw3 << 1 << 9 << 3 << QList<int>{3, 6, 9};
    QTest::newRow("RGBW 3CH phase 4 lights the whole range") << rgbw3 << 1 << 9 << 4 << every(1, 9, 1);
    QTest::newRow("RGBW 4CH phase 1") << rgbw4 << 1 << 8 << 1 << QList<int>{1, 5};
    QTest::newRow("RGBW 4CH phase 4") << rgbw4 << 1 << 8 << 4 << QList<int>{4, 8};
    QTest::newRow("block of 1 at 512") << grouping(TChaseGrouping::cg1) << 1 << 512 << 512 << QList<int>{512};
    // A block is not cut at the range end: at 9 in 1..10, a block of 4 lights 9 through 12.
    QTest::newRow("block of 4 runs past the range's end")
        << grouping(TChaseGrouping::cg4) << 1 << 10 << 9 << every(9, 12, 1);
    QTest::newRow("block of 16 longer than the range")
        << grouping(TChaseGrouping::cg16) << 5 << 10 << 5 << every(5, 20, 1);
    // A block at -5 covers -5..10, and only the part from channel 1 onward is lit.
    QTest::newRow("block before channel 1 lights what lies inside")
        << grouping(TChaseGrouping::cg16) << 5 << 10 << -5 << every(1, 10, 1);
    // Past 512 the block is cut, so a block of 3 at 511 lights only 511 and 512.
    QTest::newRow("block past 512 is cut at the frame's end")
        << grouping(TChaseGrouping::cg3) << 1 << 512 << 511 << QList<int>{511, 512};
    // Phase p in a range starting at S lights from S + p - 1: with S 7 and position 7 that is 13,
    // then 16 and 19 up to 20.
    QTest::newRow("Run's start position in RGB lights from S + C - 1") << rgb << 7 << 20 << 7 << QList<int>{13, 16, 19};
    QTest::newRow("a block position kept into RGB") << rgb << 1 << 512 << 100 << every(100, 512, 3);
    // The same formula with S 1 and position -4 gives -4, -1, 2, 5, 8, 11; only those from 1
    // upward are lit.
    QTest::newRow("a phase before the range is brought inside") << rgb << 1 << 12 << -4 << QList<int>{2, 5, 8, 11};
}

void TestChaser::lightChaser()
{
    QFETCH(int, grouping);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, position);
    QFETCH(QList<int>, channels);

    TDMXArray levels;
    levels.fill(9); // whatever the previous step lit must go, the start code must stay
    ::lightChaser(levels, {start, end}, static_cast<TChaseGrouping>(grouping), position, 200);
    QCOMPARE(int(levels[0]), 9);
    for (int c = 1; c <= kDMXSlots; ++c) {
        const int expected = channels.contains(c) ? 200 : 0;
        QVERIFY2(levels.at(static_cast<std::size_t>(c)) == expected, qPrintable(QStringLiteral("channel %1").arg(c)));
    }
}

void TestChaser::steps_data()
{
    QTest::addColumn<int>("grouping");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("from");
    QTest::addColumn<QList<int>>("positions");

    const int rgb = grouping(TChaseGrouping::cgRGB);
    const int rgbw3 = grouping(TChaseGrouping::cgRGBW3);
    const int rgbw4 = grouping(TChaseGrouping::cgRGBW4);
    const int cg1 = grouping(TChaseGrouping::cg1);
    const int cg4 = grouping(TChaseGrouping::cg4);
    const int cg16 = grouping(TChaseGrouping::cg16);
    // Each row walks from "from" one step at a time, and positions lists the position after each
    // step.
    QTest::newRow("RGB forward wraps after phase 3") << rgb << 1 << 512 << true << 1 << QList<int>{2, 3, 1, 2};
    QTest::newRow("RGB back wraps to phase 3") << rgb << 1 << 512 << false << 1 << QList<int>{3, 2, 1, 3};
    QTest::newRow("RGBW 3CH forward visits phase 4") << rgbw3 << 1 << 9 << true << 1 << QList<int>{2, 3, 4, 1};
    QTest::newRow("RGBW 4CH back wraps to phase 4") << rgbw4 << 1 << 8 << false << 1 << QList<int>{4, 3, 2, 1, 4};
    // Forward, a block of 4 moves only to positions where the whole block fits in 1..10: 9..12
    // does not fit, so 5 wraps to 1.
    QTest::newRow("block of 4 forward never reaches 9 and 10") << cg4 << 1 << 10 << true << 1 << QList<int>{5, 1, 5};
    // Backward, block positions count from the end: 7..10, then 3..6, then back to 7.
    QTest::newRow("block of 4 back is aligned on the end") << cg4 << 1 << 10 << false << 1 << QList<int>{7, 3, 7, 3};
    QTest::newRow("block of 1 forward walks every channel")
        << cg1 << 1 << 512 << true << 510 << QList<int>{511, 512, 1};
    QTest::newRow("block of 1 back from 1 goes to 512") << cg1 << 1 << 512 << false << 1 << QList<int>{512, 511};
    QTest::newRow("block of 16 longer than the range, forward") << cg16 << 5 << 10 << true << 5 << QList<int>{5, 5};
    // A block longer than its range goes back to end - size + 1, here 10 - 16 + 1 = -5, and stays
    // there.
    QTest::newRow("block of 16 longer than the range, back") << cg16 << 5 << 10 << false << 5 << QList<int>{-5, -5};
    QTest::newRow("block of 16 from before the range, forward") << cg16 << 5 << 10 << true << -5 << QList<int>{5};
    // A position past the phase count restarts at phase 1 going forward and at the last phase
    // going back.
    QTest::newRow("a block position kept into RGB, forward") << rgb << 1 << 512 << true << 100 << QList<int>{1};
    QTest::newRow("a block position kept into RGB, back") << rgb << 1 << 512 << false << 100 << QList<int>{3};
    QTest::newRow("RGB from Run's start position, forward") << rgb << 7 << 20 << true << 7 << QList<int>{1};
}

void TestChaser::steps()
{
    QFETCH(int, grouping);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, forward);
    QFETCH(int, from);
    QFETCH(QList<int>, positions);

    const auto value = static_cast<TChaseGrouping>(grouping);
    QList<int> visited;
    int position = from;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        position =
            forward ? chaseStepForward(value, position, {start, end}) : chaseStepBack(value, position, {start, end});
        visited << position;
    }
    QCOMPARE(visited, positions);
}

void TestChaser::resetAndRunPositions_data()
{
    QTest::addColumn<int>("grouping");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("reset");
    QTest::addColumn<int>("run");

    // In these rows Reset gives phase 1 for colour groupings and S for blocks. Run leaves a
    // position of at least S unchanged and raises a lower one to S.
    QTest::newRow("RGB resets to phase 1 and Run moves a phase before S to S")
        << grouping(TChaseGrouping::cgRGB) << 7 << 2 << 1 << 7;
    QTest::newRow("RGBW 4CH with S 1 keeps its phase on Run") << grouping(TChaseGrouping::cgRGBW4) << 1 << 3 << 1 << 3;
    QTest::newRow("block resets to S") << grouping(TChaseGrouping::cg5) << 7 << 30 << 7 << 30;
    QTest::newRow("block before S moves to S on Run") << grouping(TChaseGrouping::cg16) << 5 << -5 << 5 << 5;
}

void TestChaser::resetAndRunPositions()
{
    QFETCH(int, grouping);
    QFETCH(int, start);
    QFETCH(int, position);
    QFETCH(int, reset);
    QFETCH(int, run);

    // The range end is fixed at 512, because these rows vary only the start.
    const TChannelRange range{start, 512};
    QCOMPARE(chaseResetPosition(static_cast<TChaseGrouping>(grouping), range), reset);
    QCOMPARE(chaseRunPosition(position, range), run);
}

void TestChaser::stepDeadlines_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<QList<int>>("steps");     // when each step was taken, ms after the start
    QTest::addColumn<QList<int>>("due");       // when the next step is due after each of them
    QTest::addColumn<QList<int>>("remaining"); // how long that is from the step

    // Each row checks Due and Remaining after every step. Due moves one period on from the
    // previous Due, and Remaining is the time to Due but never less than half a period.
    QTest::newRow("steps on time keep the grid")
        << 30 << QList<int>{30, 60, 90} << QList<int>{60, 90, 120} << QList<int>{30, 30, 30};
    // At 75 the next step is still due at 90, 15 ms away, so a late step does not shift the grid.
    QTest::newRow("a late step does not push the next ones back")
        << 30 << QList<int>{30, 75, 90} << QList<int>{60, 90, 120} << QList<int>{30, 15, 30};
    // At 100, Due is 90 and has already passed, so Remaining is the half-period floor of 15. At
    // 115 it is 15 instead of 5, and from 130 the grid is met again.
    QTest::newRow("a step later than a period: the next half a period later, until the grid is met again")
        << 30 << QList<int>{30, 100, 115, 130, 150} << QList<int>{60, 90, 120, 150, 180}
        << QList<int>{30, 15, 15, 20, 30};
    // A step at 199, just before the 200 deadline, still moves Due to 400.
    QTest::newRow("a tick a little early stays on the grid")
        << 200 << QList<int>{199, 400} << QList<int>{400, 600} << QList<int>{201, 200};
    // At 1200 the step is more than a second past the 60 deadline, so Due becomes now plus a
    // period: 1230.
    QTest::newRow("more than a second behind starts a new grid")
        << 30 << QList<int>{30, 1200, 1230} << QList<int>{60, 1230, 1260} << QList<int>{30, 30, 30};
}

void TestChaser::stepDeadlines()
{
    QFETCH(int, period);
    QFETCH(QList<int>, steps);
    QFETCH(QList<int>, due);
    QFETCH(QList<int>, remaining);

    using std::chrono::milliseconds;
    // An injected clock: the schedule only ever sees the times it is given.
    const TStepSchedule::Clock::time_point start{std::chrono::hours(1)};
    TStepSchedule schedule;
    schedule.Start(start, milliseconds(period));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const auto now = start + milliseconds(steps[i]);
        schedule.Stepped(now);
        // Due is compared as an offset from start, so the expected values can be plain
        // milliseconds.
        QCOMPARE(schedule.Due() - start, milliseconds(due[i]));
        QCOMPARE(schedule.Remaining(now), milliseconds(remaining[i]));
    }
}

void TestChaser::startRestartsTheGrid()
{
    // Reset, Run and a new period count a whole period from the moment they happen.
    using std::chrono::milliseconds;
    const TStepSchedule::Clock::time_point start{std::chrono::hours(1)};
    TStepSchedule schedule;
    schedule.Start(start, milliseconds(200));
    schedule.Stepped(start + milliseconds(230));
    // Start at 250 with a 500 ms period drops the old grid: Due becomes 750, and at 300 there are
    // 450 ms left.
    schedule.Start(start + milliseconds(250), milliseconds(500));
    QCOMPARE(schedule.Due() - start, milliseconds(750));
    QCOMPARE(schedule.Period(), milliseconds(500));
    QCOMPARE(schedule.Remaining(start + milliseconds(300)), milliseconds(450));
}

QTEST_GUILESS_MAIN(TestChaser)
#include "test_chaser.moc"
