#include "model/effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr std::int64_t kMillisecondsPerSecond = 1000;

// The shape's value, 0..1, at `phase` 0..1 of its period.
double shapeValue(TEffectShape shape, double phase)
{
    switch (shape) {
    case TEffectShape::esRampUp:
        return phase;
    case TEffectShape::esRampDown:
        return 1.0 - phase;
    case TEffectShape::esTriangle:
        return phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
    case TEffectShape::esSine:
        return (1.0 - std::cos(2.0 * std::numbers::pi * phase)) / 2.0;
    }
    return 0.0;
}

std::int64_t floorMod(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}
} // namespace

void fillEffect(TDMXArray& levels, TChannelRange range, const TEffect& effect, std::chrono::milliseconds elapsed)
{
    std::fill(levels.begin() + 1, levels.end(), std::uint8_t{0});
    const std::int64_t period = std::clamp(effect.Period, kMinEffectPeriod, kMaxEffectPeriod).count();
    const std::int64_t spread = std::clamp(effect.Spread, 0, kMaxEffectSpread);
    const std::int64_t count = range.End - range.Start + 1;
    // Phases are counted exactly in whole units of 1 / (period × 100 × count), so no error builds up however
    // long the effect runs: channel i stands at (t × 100 × count − spread × i × period) units into its period.
    const std::int64_t units = period * kMaxEffectSpread * count;
    const std::int64_t now = floorMod(elapsed.count(), period) * kMaxEffectSpread * count;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t phase = floorMod(now - spread * i * period, units);
        const double value = shapeValue(effect.Shape, static_cast<double>(phase) / static_cast<double>(units));
        levels.at(static_cast<std::size_t>(range.Start + i)) =
            static_cast<std::uint8_t>(std::lround(value * effect.Level));
    }
}

std::chrono::milliseconds effectStepInterval(std::optional<int> maxRate, std::chrono::milliseconds chaserPeriod)
{
    using std::chrono::milliseconds;
    milliseconds interval = chaserPeriod;
    if (maxRate) {
        const std::int64_t rate = std::max(*maxRate, 1);
        const milliseconds frame{(kMillisecondsPerSecond + rate - 1) / rate};
        interval = std::max(interval, frame);
    }
    return std::max(interval, milliseconds{1});
}
