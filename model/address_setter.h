#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// How a board reads its start address from the first two slots.
enum class TAddressEncoding : std::uint8_t {
    // The address as a nine-bit number: its low eight bits in slot 1, the ninth bit in slot 2.
    aeNineBit,
    // The address minus one as the sum of both slots, slot 1 filling up to 255 before slot 2 counts.
    aeSum
};

struct TAddressSetterBoard {
    std::string_view Name;
    int Channels;
    TAddressEncoding Encoding;
};

// The board types in the order the operator picks them from.
inline constexpr std::array<TAddressSetterBoard, 7> kAddressSetterBoards{{
    {"Kora 3", 3, TAddressEncoding::aeNineBit},
    {"Kora 24", 24, TAddressEncoding::aeNineBit},
    {"Kora 48", 48, TAddressEncoding::aeNineBit},
    {"Pell 48", 48, TAddressEncoding::aeSum},
    {"Pell 120", 120, TAddressEncoding::aeSum},
    {"Vint 36", 36, TAddressEncoding::aeNineBit},
    {"Vint 18", 18, TAddressEncoding::aeNineBit},
}};

// The highest start address of board `row`: its last channel must still be one of the 512.
int boardHighestAddress(int row);

struct TAddressSlots {
    std::uint8_t Slot1 = 0;
    std::uint8_t Slot2 = 0;

    bool operator==(const TAddressSlots&) const = default;
};

// Slots 1 and 2 that set board `row` to start `address`. The address is taken within 1..the board's highest,
// so no slot can wrap.
TAddressSlots addressSetterSlots(int row, int address);
