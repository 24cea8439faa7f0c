#include "model/identify_patterns.h"

#include <algorithm>

void fillAddressPattern(TDMXArray& levels)
{
    for (std::size_t slot = 1; slot < levels.size(); ++slot)
        levels[slot] = static_cast<std::uint8_t>(slot % 256);
}

void fillUniversePattern(TDMXArray& levels, std::uint16_t universe, std::uint8_t level)
{
    levels[kUniverseHighSlot] = static_cast<std::uint8_t>(universe >> 8);
    levels[kUniverseLowSlot] = static_cast<std::uint8_t>(universe & 0xFF);
    std::fill(levels.begin() + kUniverseLowSlot + 1, levels.end(), level);
}
