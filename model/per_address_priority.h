#pragma once

#include "model/dmx_types.h"
#include "model/level_sources.h"

#include <cstdint>

// Per-address priority (E1.31 start code 0xDD): beside the levels, a frame that gives each slot a priority of
// its own, 1..200, or 0 where the source does not drive the slot at all. Receivers that honour it take each
// slot from the source with the highest priority there; the others ignore the frame.
enum class TPerAddressPriority : std::uint8_t {
    // No priority frame: every slot has the universe priority of the packet header.
    ppOff,
    // Every slot at the universe priority.
    ppSameForAll,
    // The channels under test at the priority, every other slot 0, so another source (a console) keeps them.
    ppMaskOthers
};

// The per-address priority of a driven slot: 0 would take the slot away rather than rank it.
inline constexpr std::uint8_t kMinSlotPriority = 1;

// Fills slots 1..512 with the priorities of `mode`: the chosen channels in `chosen` for ppMaskOthers, every
// slot otherwise (ppOff gives what a receiver assumes without a priority frame). `priority` is taken within
// kMinSlotPriority..200, so a universe priority of 0 still drives the slots. Slot 0, the start code, is the
// sender's.
void fillPerAddressPriorities(TDMXArray& priorities, TPerAddressPriority mode, std::uint8_t priority,
                              TChannelRange chosen);
