#pragma once

#include "model/dmx_types.h"

#include <cstdint>

// Patterns that tell a technician where a frame lands: on a fixture's display, a node's monitor or a
// receiver's level list. Both fill slots 1..512; slot 0 stays the sender's.
enum class TIdentifyPattern : std::uint8_t {
    // Every slot carries its own address modulo 256: slot 1 is 1, slot 255 is 255, slot 256 is 0, slot 257 is 1.
    ipAddress,
    // Slots 1 and 2 carry the universe number (E1.31) or Port-Address (Art-Net), high byte first; the other
    // slots one chosen level.
    ipUniverse
};

// The slots a node reads its universe from.
inline constexpr int kUniverseHighSlot = 1;
inline constexpr int kUniverseLowSlot = 2;

void fillAddressPattern(TDMXArray& levels);

void fillUniversePattern(TDMXArray& levels, std::uint16_t universe, std::uint8_t level);
