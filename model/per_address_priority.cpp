#include "model/per_address_priority.h"

#include "model/protocol_limits.h"

#include <algorithm>

void fillPerAddressPriorities(TDMXArray& priorities, TPerAddressPriority mode, std::uint8_t priority,
                              TChannelRange chosen)
{
    const std::uint8_t slotPriority = std::clamp(priority, kMinSlotPriority, e131::kMaxPriority);
    if (mode != TPerAddressPriority::ppMaskOthers) {
        std::fill(priorities.begin() + 1, priorities.end(), slotPriority);
        return;
    }
    std::fill(priorities.begin() + 1, priorities.end(), std::uint8_t{0});
    // Kept inside the frame whatever the caller hands in: the slots are written through iterators.
    chosen.Start = std::clamp(chosen.Start, 1, kDMXSlots);
    chosen.End = std::clamp(chosen.End, chosen.Start, kDMXSlots);
    fillRange(priorities, chosen, slotPriority);
}
