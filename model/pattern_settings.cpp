#include "model/pattern_settings.h"

#include <algorithm>

namespace {
constexpr std::int32_t kMaxLevel = 255;

// An ordinal beyond `last` is one this version does not know: the default stands in for it.
template <typename Enum>
Enum knownOrDefault(Enum value, Enum last, Enum fallback)
{
    return static_cast<int>(value) > static_cast<int>(last) ? fallback : value;
}
} // namespace

void TPatternSettings::SetIdentifyPattern(TIdentifyPattern value)
{
    fIdentifyPattern = knownOrDefault(value, TIdentifyPattern::ipUniverse, kDefaultIdentifyPattern);
}

void TPatternSettings::SetIdentifyLevel(std::int32_t value)
{
    fIdentifyLevel = std::clamp(value, 0, kMaxLevel);
}

void TPatternSettings::SetEffectShape(TEffectShape value)
{
    fEffectShape = knownOrDefault(value, TEffectShape::esSine, kDefaultEffectShape);
}

void TPatternSettings::SetEffectPeriod(std::int32_t value)
{
    fEffectPeriod = std::clamp(value, static_cast<std::int32_t>(kMinEffectPeriod.count()),
                               static_cast<std::int32_t>(kMaxEffectPeriod.count()));
}

void TPatternSettings::SetEffectSpread(std::int32_t value)
{
    fEffectSpread = std::clamp(value, 0, kMaxEffectSpread);
}

void TPatternSettings::SetEffectLevel(std::int32_t value)
{
    fEffectLevel = std::clamp(value, 0, kMaxLevel);
}

TEffect TPatternSettings::Effect() const
{
    return {fEffectShape, std::chrono::milliseconds{fEffectPeriod}, fEffectSpread,
            static_cast<std::uint8_t>(fEffectLevel)};
}

void TPatternSettings::SetPerAddressPriority(TPerAddressPriority value)
{
    fPerAddressPriority = knownOrDefault(value, TPerAddressPriority::ppMaskOthers, kDefaultPerAddressPriority);
}
