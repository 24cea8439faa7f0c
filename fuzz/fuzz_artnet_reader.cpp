// Whatever a datagram holds, reading it as ArtDmx, ArtSync, ArtPoll or ArtPollReply must not crash or read outside it,
// what is read must keep the protocol's bounds, and the sources table must take it without harm.
#include "engine/monitor_sources.h"
#include "transport/artnet_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> datagram{data, size};
    const std::optional<std::uint16_t> opCode = artnetOpCode(datagram);
    if (opCode && size < artnet::kOpCodeOffset + 2)
        std::abort();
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
    // Node discovery reads what it is answered: the names within their fields, at most four ports.
    TArtnetNodeReply node;
    if (parseArtPollReply(data, size, from.Address, &node)) {
        if (opCode != artnet::kOpPollReply || node.Address != from.Address || node.BindIndex == 0 ||
            node.Outputs.size() > artnet::kMaxReplyPorts ||
            node.ShortName.size() > static_cast<qsizetype>(artnet::kShortNameSize) ||
            node.LongName.size() > static_cast<qsizetype>(artnet::kLongNameSize))
            std::abort();
        for (const std::uint16_t output : node.Outputs) {
            if (output > artnet::kMaxPortAddress)
                std::abort();
        }
    }
    // Polls are answered: a range is read only from a poll long enough to hold it.
    TArtnetPoll poll;
    if (parseArtPoll(datagram, &poll) && (opCode != artnet::kOpPoll || size < artnet::kPollPacketSize ||
                                          (poll.Targeted && size < artnet::kTargetBottomOffset + 2)))
        std::abort();
    return 0;
}
