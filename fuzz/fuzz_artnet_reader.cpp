// Whatever a datagram holds, reading it as ArtDmx or ArtSync must not crash or read outside it, what is read must
// keep the protocol's bounds, and the sources table must take it without harm.
#include "engine/monitor_sources.h"
#include "transport/artnet_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> datagram{data, size};
    (void)artnetOpCode(datagram);
    TMonitorTable table;
    const TEndpoint from{0x7F000001u, 6454};
    TArtDmxPacket packet;
    if (readArtDmx(datagram, &packet) == TArtnetError::None) {
        if (packet.Slots.empty() || packet.Slots.size() > static_cast<std::size_t>(kDMXSlots) ||
            packet.Slots.data() < data || packet.Slots.data() + packet.Slots.size() > data + size ||
            packet.PortAddress > artnet::kMaxPortAddress)
            std::abort();
        table.TakeArtDmx(TMonitorTime{}, from, packet);
        table.SetWatched(TMonitorProtocol::Artnet, {packet.PortAddress});
        const std::vector<TMonitorUniverse> universes = table.Universes();
        if (universes.size() != 1 || !universes.front().Merge)
            std::abort();
    }
    if (readArtSync(datagram) == TArtnetError::None)
        table.TakeArtSync(TMonitorTime{}, from);
    return 0;
}
