/*
 * Each method takes the one lock for a single fill or copy of the whole array, so a frame copied
 * out never holds half of a write.
 */
#include "engine/live_frame.h"

#include <algorithm>

void TLiveFrame::SetAllSlots(std::uint8_t value)
{
    std::lock_guard lock(fLock);
    std::fill(fLevels.begin() + 1, fLevels.end(), value);
}

void TLiveFrame::SetBlockOfSlots(std::uint8_t value, int firstChannel, int lastChannel)
{
    firstChannel = std::max(firstChannel, 0);
    lastChannel = std::min(lastChannel, kDMXSlots);
    if (lastChannel < firstChannel)
        return;
    std::lock_guard lock(fLock);
    // The range is inclusive, hence the + 1: 1 and 512 fill slots 1 through 512 and leave slot 0.
    std::fill(fLevels.begin() + firstChannel, fLevels.begin() + lastChannel + 1, value);
}

void TLiveFrame::SetLevels(const TDMXArray& source)
{
    std::lock_guard lock(fLock);
    std::copy(source.begin() + 1, source.end(), fLevels.begin() + 1);
}

TDMXArray TLiveFrame::Levels() const
{
    std::lock_guard lock(fLock);
    return fLevels;
}

TDMXArray TLiveFrame::TakeFrame(std::uint8_t startCode)
{
    std::lock_guard lock(fLock);
    fLevels[0] = startCode;
    return fLevels;
}
