// Whatever datagram arrives on the Art-Net port, reading it as an ArtTodData must not crash, never yield more UIDs
// than one block holds, and a table put together from such blocks stays within what they carried.
#include "transport/artnet_rdm.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TArtTodData tod;
    if (!readArtTodData(std::span(data, size), &tod))
        return 0;
    if (tod.Uids.size() > artnet::kMaxTodDataUids)
        std::abort();
    TTodAssembler table;
    table.Add(tod);
    if (table.Uids().size() > tod.Uids.size())
        std::abort();
    (void)table.Complete();
    return 0;
}
