#pragma once

#include "model/dmx_types.h"
#include "model/level_sources.h"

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
