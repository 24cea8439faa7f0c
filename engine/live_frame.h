#pragma once

#include "model/dmx_types.h"

#include <cstdint>
#include <mutex>

// The live frame: the one frame the level sources write, every connection sends and the data view shows. Level
// sources write it on the UI thread while the frame sender copies it out once per frame, both under one short lock.
class TLiveFrame {
public:
    // SetAllSlots and SetLevels leave slot 0 (the start code) alone; SetBlockOfSlots writes the inclusive range it
    // is given, cut to 0..512.
    void SetAllSlots(std::uint8_t value);
    void SetBlockOfSlots(std::uint8_t value, int firstChannel, int lastChannel);
    void SetLevels(const TDMXArray& source);
    TDMXArray Levels() const;

    // The frame sender's per-frame copy; puts `startCode` into slot 0 first, so the frame shows what went out.
    TDMXArray TakeFrame(std::uint8_t startCode);

private:
    mutable std::mutex fLock;
    TDMXArray fLevels{};
};
