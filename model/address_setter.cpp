#include "model/address_setter.h"

#include "model/dmx_types.h"

#include <algorithm>

namespace {
constexpr int kSlotMax = 255;

const TAddressSetterBoard& board(int row)
{
    return kAddressSetterBoards.at(static_cast<std::size_t>(row));
}
} // namespace

int boardHighestAddress(int row)
{
    return kDMXSlots + 1 - board(row).Channels;
}

TAddressSlots addressSetterSlots(int row, int address)
{
    const int a = std::clamp(address, 1, boardHighestAddress(row));
    if (board(row).Encoding == TAddressEncoding::aeNineBit)
        return {static_cast<std::uint8_t>(a % 256), static_cast<std::uint8_t>(a >= 256 ? 1 : 0)};
    if (a <= kSlotMax + 1)
        return {static_cast<std::uint8_t>(a - 1), 0};
    return {kSlotMax, static_cast<std::uint8_t>(a - (kSlotMax + 1))};
}
