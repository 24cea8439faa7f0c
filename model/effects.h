#pragma once

#include "model/dmx_types.h"
#include "model/level_sources.h"

#include <chrono>
#include <cstdint>
#include <optional>

// Fades and effects: a wave of levels over the channel range, as a function of the time since it started.

enum class TEffectShape : std::uint8_t {
    // 0 rising to the top, then back to 0 at once.
    esRampUp,
    // The top falling to 0, then back to the top at once.
    esRampDown,
    // 0 rising to the top at half the period and falling back.
    esTriangle,
    // As the triangle, along a sine: slow at 0 and at the top.
    esSine
};

inline constexpr std::chrono::milliseconds kMinEffectPeriod{100};
inline constexpr std::chrono::milliseconds kMaxEffectPeriod{60000};
// The spread in percent of one period over the whole range.
inline constexpr int kMaxEffectSpread = 100;

struct TEffect {
    TEffectShape Shape = TEffectShape::esRampUp;
    // One cycle of the wave, kMinEffectPeriod..kMaxEffectPeriod; a period outside is taken at the nearer bound.
    std::chrono::milliseconds Period = kMinEffectPeriod;
    // How far apart the channels run, 0..kMaxEffectSpread: 0 all together; 100 one period over the range, so the
    // wave runs from the start of the range to its end and, past the end, would go on seamlessly. Channel i of
    // n (from 0) runs i × Spread / 100 / n periods behind the first.
    int Spread = 0;
    // The top of the wave.
    std::uint8_t Level = 0;

    bool operator==(const TEffect&) const = default;
};

// Clears slots 1..512 and sets the range to `effect` at `elapsed` since it started; each level is the nearest
// to the shape's value times the top level. Slot 0 stays.
void fillEffect(TDMXArray& levels, TChannelRange range, const TEffect& effect, std::chrono::milliseconds elapsed);

// How often an effect steps: never faster than the frame sender sends (a step between two frames is never
// seen) nor than the chaser's period, so the slower of the two: the frame time at `maxRate` frames per second,
// rounded up, or the chaser's period. Without a rate limit (nullopt) the chaser's period; at least 1 ms.
std::chrono::milliseconds effectStepInterval(std::optional<int> maxRate, std::chrono::milliseconds chaserPeriod);
