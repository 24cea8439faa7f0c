// Whatever bytes a GetAdaptersAddresses buffer holds (the first 8 the address it had, least significant first),
// reading it must not crash or read outside it, must end, and must give adapters whose texts fit the table's
// bounds; the rows made of them must hold as many entries as their counts say.
#include "netinfo/ip_helper.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kBaseSize = 8;
    if (size < kBaseSize)
        return 0;
    const auto base = qFromLittleEndian<std::uint64_t>(data);
    const std::vector<TAdapterEntry> table = parseAdapterAddresses(std::span(data + kBaseSize, size - kBaseSize), base);
    std::int32_t count = 0;
    TAdaptorRows rows;
    fillAdaptorRows(table, count, rows);
    if (static_cast<std::size_t>(count) != table.size() || rows.size() != table.size())
        std::abort();
    for (const TAdaptorInfo& row : rows) {
        if (row.IPAddressTot < 1 || row.IPAddressTot > row.IPAddressList.size() || row.GatewayTot < 1 ||
            row.GatewayTot > row.GatewayList.size() || row.AdapterName.size() > 256)
            std::abort();
    }
    return 0;
}
