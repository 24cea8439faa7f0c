// Whatever a DMX Pro sends back, split into reads of any size, the message reader must not crash, keep its memory
// bounded and hand over no message longer than the widget's limit; a received packet in it is then read as RDM.
#include "transport/pro_messages.h"
#include "transport/rdm_packets.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the stream is cut into reads, as a USB chip hands it over in pieces.
    const std::size_t chunk = std::size_t{data[0]} + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    TProMessageReader reader;
    TProWidgetMessage message;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        reader.Feed(stream.subspan(at, std::min(chunk, stream.size() - at)));
        while (reader.Next(&message)) {
            if (message.Data.size() > dmx::kProMaxData)
                std::abort();
            std::vector<std::uint8_t> heard;
            if (message.Label == dmx::kProLabelReceived && readProReceived(message.Data, &heard)) {
                TRdmPacket packet;
                TRdmUid uid;
                (void)readRdmPacket(heard, &packet);
                (void)decodeDiscoveryResponse(heard, &uid);
            }
        }
    }
    return 0;
}
