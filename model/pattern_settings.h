#pragma once

#include "model/effects.h"
#include "model/identify_patterns.h"
#include "model/per_address_priority.h"

#include <cstdint>

// The settings of the test patterns: the identify pattern, the effect, per-address priority and the preview
// flag. A new object holds the defaults. Values behind setters are brought into range there; an ordinal no
// enumeration knows (a file from a later version) gives the default, which for priority and preview leaves
// the wire as it is without them.
class TPatternSettings {
public:
    static constexpr TIdentifyPattern kDefaultIdentifyPattern = TIdentifyPattern::ipAddress;
    // Dark around the universe number, so identifying does not light the rig.
    static constexpr std::int32_t kDefaultIdentifyLevel = 0;
    static constexpr TEffectShape kDefaultEffectShape = TEffectShape::esSine;
    static constexpr std::int32_t kDefaultEffectPeriod = 2000;
    static constexpr std::int32_t kDefaultEffectSpread = 0;
    static constexpr std::int32_t kDefaultEffectLevel = 255;
    static constexpr TPerAddressPriority kDefaultPerAddressPriority = TPerAddressPriority::ppOff;

    TIdentifyPattern IdentifyPattern() const { return fIdentifyPattern; }
    void SetIdentifyPattern(TIdentifyPattern value);
    // The level of the slots around the universe number, 0..255.
    std::int32_t IdentifyLevel() const { return fIdentifyLevel; }
    void SetIdentifyLevel(std::int32_t value);

    TEffectShape EffectShape() const { return fEffectShape; }
    void SetEffectShape(TEffectShape value);
    // Milliseconds, kMinEffectPeriod..kMaxEffectPeriod.
    std::int32_t EffectPeriod() const { return fEffectPeriod; }
    void SetEffectPeriod(std::int32_t value);
    // Percent of one period over the range, 0..kMaxEffectSpread.
    std::int32_t EffectSpread() const { return fEffectSpread; }
    void SetEffectSpread(std::int32_t value);
    // The top of the wave, 0..255.
    std::int32_t EffectLevel() const { return fEffectLevel; }
    void SetEffectLevel(std::int32_t value);
    TEffect Effect() const;

    TPerAddressPriority PerAddressPriority() const { return fPerAddressPriority; }
    void SetPerAddressPriority(TPerAddressPriority value);

    // E1.31 data marked as preview: receivers show it on monitors but not on the rig.
    bool Preview = false;

private:
    TIdentifyPattern fIdentifyPattern = kDefaultIdentifyPattern;
    std::int32_t fIdentifyLevel = kDefaultIdentifyLevel;
    TEffectShape fEffectShape = kDefaultEffectShape;
    std::int32_t fEffectPeriod = kDefaultEffectPeriod;
    std::int32_t fEffectSpread = kDefaultEffectSpread;
    std::int32_t fEffectLevel = kDefaultEffectLevel;
    TPerAddressPriority fPerAddressPriority = kDefaultPerAddressPriority;
};
