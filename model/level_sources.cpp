#include "model/level_sources.h"

#include "model/tester_classes.h"

#include <algorithm>

TChannelRange channelRange(const TSettings& settings)
{
    TChannelRange range;
    range.Start = std::clamp(settings.StartChannel, 1, kDMXSlots);
    range.End = std::clamp(settings.EndChannel, range.Start, kDMXSlots);
    return range;
}

void spreadRGB(TDMXArray& levels, TChannelRange range, TRGBColour colour, std::uint8_t level)
{
    const auto first = static_cast<std::size_t>(range.Start) + static_cast<std::size_t>(colour);
    const auto last = static_cast<std::size_t>(range.End);
    for (std::size_t channel = first; channel <= last; channel += 3)
        levels.at(channel) = level;
}

void fillRange(TDMXArray& levels, TChannelRange range, std::uint8_t level)
{
    std::fill(levels.begin() + range.Start, levels.begin() + range.End + 1, level);
}
