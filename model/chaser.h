#pragma once

#include "model/dmx_types.h"
#include "model/level_sources.h"

#include <chrono>
#include <cstdint>

// The chaser's arithmetic. In the colour groupings the position is a phase counted from the start of the
// range (1..3 for RGB, 1..4 for RGBW); in the block groupings it is the first lit channel itself. Positions
// outside those ranges occur (a grouping change keeps the position, a backward block step may pass channel
// 1) and are lit and stepped like any other.

// Channels per block of the groupings "1" to "16"; 0 for the colour groupings.
int chaseBlockSize(TChaseGrouping grouping);

// Clears slots 1..512 and lights, at `level`, what the grouping lights at `position`: every third (RGB) or
// fourth (RGBW 4CH) channel of the range from its phase; for RGBW 3CH phase 4 (any multiple of 4) the
// whole range; for a block the channels position..position+n-1, past the range's end if the range is
// shorter than n. Channels outside 1..512 are skipped.
void lightChaser(TDMXArray& levels, TChannelRange range, TChaseGrouping grouping, int position, std::uint8_t level);

// The next position forward: phases wrap to 1; blocks walk on from the start of the range and restart there
// when the next block would pass its end.
int chaseStepForward(TChaseGrouping grouping, int position, TChannelRange range);

// The next position backward: phases wrap to the last; blocks walk back from the last full block of the
// range and restart there when the previous block would start before the range.
int chaseStepBack(TChaseGrouping grouping, int position, TChannelRange range);

// Where Reset puts the chaser: phase 1, or the start of the range for a block.
int chaseResetPosition(TChaseGrouping grouping, TChannelRange range);

// Where Run starts: a position before the range moves to its start, whatever the grouping.
constexpr int chaseRunPosition(int position, TChannelRange range)
{
    return position < range.Start ? range.Start : position;
}

// When a running chase steps: on a grid of deadlines one period apart, counted from where the countdown
// started, so that a step taken late (a busy machine, a slow frame) does not push back the ones after it, and
// the chase keeps its rate. The caller passes the time in, so the arithmetic needs no clock of its own.
class TStepSchedule {
public:
    using Clock = std::chrono::steady_clock;
    // A chase further behind its grid than this starts a new grid instead of catching up step by step: a
    // machine that stalled that long gains nothing from a burst of steps.
    static constexpr Clock::duration kMaxLag = std::chrono::seconds(1);

    // Restarts the countdown: the next step is due one period after `now`.
    void Start(Clock::time_point now, Clock::duration period);
    // The step that was due has been taken at `now`: the next is due one period after it was due, however late
    // it came, unless that leaves the chase more than kMaxLag behind; then one period after `now`.
    void Stepped(Clock::time_point now);
    // How long from `now` until the next step should be taken; zero when that is now. A chase catching up
    // takes its steps half a period apart rather than back to back: each then reaches the wire as a frame of
    // its own instead of being merged with the next one into a single frame.
    Clock::duration Remaining(Clock::time_point now) const;

    // When the next step is due on the grid.
    Clock::time_point Due() const { return fDue; }
    Clock::duration Period() const { return fPeriod; }

private:
    Clock::time_point fDue{};
    Clock::time_point fNotBefore{};
    Clock::duration fPeriod{};
};
