// Whatever datagram arrives on the Art-Net port, reading it as an ArtRdm must not crash and gives an RDM packet
// with its start code restored and no longer than RDM allows, which the RDM reader then takes or refuses.
#include "transport/artnet_rdm.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TArtRdm packet;
    if (!readArtRdm(std::span(data, size), &packet))
        return 0;
    if (packet.Rdm.empty() || packet.Rdm.front() != rdm::kStartCode || packet.Rdm.size() > rdm::kMaxPacketSize)
        std::abort();
    TRdmPacket rdmPacket;
    (void)readRdmPacket(packet.Rdm, &rdmPacket);
    return 0;
}
