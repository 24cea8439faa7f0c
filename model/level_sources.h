#pragma once

#include "model/dmx_types.h"

#include <algorithm>
#include <cstdint>

class TSettings;

// The channels the level sources fill, always within 1..512 with the start not above the end, whatever a
// hand-edited settings file holds.
struct TChannelRange {
    int Start = 1;
    int End = kDMXSlots;

    bool operator==(const TChannelRange&) const = default;
};

TChannelRange channelRange(const TSettings& settings);

// The colour a channel of an RGB row carries: red, green, blue, red, ...
enum class TRGBColour : std::uint8_t { Red, Green, Blue };

// Treats the range as a row of three-channel fixtures and sets one colour of each to `level`. Every other
// channel, inside or outside the range, keeps its level.
void spreadRGB(TDMXArray& levels, TChannelRange range, TRGBColour colour, std::uint8_t level);

// Sets every channel of the range to `level`.
void fillRange(TDMXArray& levels, TChannelRange range, std::uint8_t level);

// What a toggle button turns a level into: full when below half, off from half upwards.
constexpr int toggledLevel(int level)
{
    return level >= 128 ? 0 : 255;
}

// The faders page shows twelve consecutive channels; its start keeps the last of them inside the frame.
inline constexpr int kFaderCount = 12;
inline constexpr int kMaxFadersStart = kDMXSlots - kFaderCount + 1;

// The channel fader `fader` (1..12) shows when the window starts at `start`.
constexpr int faderChannel(int start, int fader)
{
    return std::clamp(start, 1, kMaxFadersStart) + fader - 1;
}
