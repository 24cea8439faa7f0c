// Whatever a datagram holds, reading it must not crash or read outside it, and what is read must keep the
// bounds the reader promises; the sources table must take it, twice and after a silence, without harm.
#include "engine/monitor_sources.h"
#include "transport/acn_reader.h"

#include <cstdint>
#include <cstdlib>

namespace {
// True when `part` lies wholly within the input buffer, so a span the reader returned points into
// the datagram and not beyond it.
bool inside(std::span<const std::uint8_t> part, const std::uint8_t* data, std::size_t size)
{
    return part.data() >= data && part.data() + part.size() <= data + size;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TE131Packet packet;
    if (readE131({data, size}, &packet) != TE131Error::None) {
        // A refused datagram must leave the packet empty, with no half-read variant behind.
        if (!std::holds_alternative<std::monostate>(packet))
            std::abort();
        return 0;
    }
    // Small limits, so that a single datagram taken twice can reach them.
    TMonitorLimits limits;
    limits.SourcesPerUniverse = 2;
    limits.Sources = 3;
    limits.DiscoverySources = 2;
    limits.DiscoveryPages = 2;
    TMonitorTable table(limits);
    table.SetWatched(TMonitorProtocol::E131, {1, 2, 3});
    TMonitorTime now{};
    const TEndpoint from{0x7F000001u, 5568};
    // The second pass takes the same packet again at three seconds, after the first pass's Expire.
    for (int pass = 0; pass < 2; ++pass) {
        if (const auto* d = std::get_if<TE131DataPacket>(&packet)) {
            if (!inside(d->Slots, data, size) || !inside(d->SourceName, data, size) ||
                d->Slots.size() > static_cast<std::size_t>(kDMXSlots) || d->SourceName.size() > 64 ||
                !e131::isUniverse(d->Universe))
                std::abort();
            table.TakeE131Data(now, from, *d);
        } else if (const auto* s = std::get_if<TE131SyncPacket>(&packet)) {
            if (!e131::isUniverse(s->SyncAddress))
                std::abort();
            table.TakeE131Sync(now, from, *s);
        } else if (const auto* p = std::get_if<TE131DiscoveryPage>(&packet)) {
            // A discovery page must point into the datagram, list at most a page's worth of
            // universes and not number past its last page.
            if (!inside(p->UniverseBytes, data, size) || p->UniverseCount() > e131::kUniversesPerPage ||
                p->Page > p->LastPage)
                std::abort();
            table.TakeE131Discovery(now, from, *p);
        }
        (void)e131NameText({data, std::min<std::size_t>(size, 64)});
        // No universe may hold more sources than SourcesPerUniverse, which is 2 here.
        for (const TMonitorUniverse& universe : table.Universes())
            if (universe.Sources.size() > 2)
                std::abort();
        now += std::chrono::seconds(3);
        table.Expire(now);
    }
    return 0;
}
