#include "transport/rdm_manufacturers.h"

#include "transport/rdm_packets.h"

#include <algorithm>
#include <array>

namespace {
struct TManufacturer {
    std::uint16_t Id;
    const char16_t* Name;
};

// Only ids checked against the makers' own published code; the full list is ESTA's and changes every month.
constexpr std::array<TManufacturer, 4> kManufacturers{{
    {0x0000, u"ESTA"},
    {0x454E, u"ENTTEC"},
    {0x6574, u"ETC"},
    {0x7A70, u"Open Lighting Project"},
}};

// Kept by ESTA for prototypes and experiments: no maker's products carry them.
constexpr std::uint16_t kFirstPrototype = 0x7FF0;
constexpr std::uint16_t kLastPrototype = 0x7FFF;
} // namespace

QString manufacturerName(std::uint16_t manufacturer)
{
    if (manufacturer >= kFirstPrototype && manufacturer <= kLastPrototype)
        return QStringLiteral("Prototype");
    const auto found = std::find_if(kManufacturers.begin(), kManufacturers.end(),
                                    [manufacturer](const TManufacturer& entry) { return entry.Id == manufacturer; });
    return found == kManufacturers.end() ? QString() : QString::fromUtf16(found->Name);
}

QString manufacturerIdText(std::uint16_t manufacturer)
{
    return hexText(manufacturer);
}
