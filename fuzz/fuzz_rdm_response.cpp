// Whatever bytes a line brings back, reading them as an RDM answer or a discovery response must not crash, and a
// packet that is read must build back to the very bytes it was read from.
#include "transport/rdm_packets.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    TRdmPacket packet;
    if (readRdmPacket(bytes, &packet) == TRdmReadError::reNone) {
        const std::vector<std::uint8_t> rebuilt = rdmPacketBytes(packet);
        if (rebuilt.size() > size || !std::equal(rebuilt.begin(), rebuilt.end(), data))
            std::abort();
        (void)readDeviceInfo(packet.Data);
        (void)readPersonalityDescription(packet.Data);
        (void)readU16Parameter(packet.Data);
        if (rdmText(packet.Data).size() > static_cast<qsizetype>(rdm::kMaxLabelSize))
            std::abort();
    }
    TRdmUid uid;
    if (decodeDiscoveryResponse(bytes, &uid) == TDiscoveryAnswer::daUid && uid.Value() > TRdmUid::kMaxValue)
        std::abort();
    return 0;
}
