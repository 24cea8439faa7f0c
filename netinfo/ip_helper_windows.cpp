// The adapter table on Windows: GetAdaptersAddresses, read by the same reader the tests feed kept buffers to.
#include "netinfo/adapter_addresses.h"
#include "netinfo/ip_helper.h"

#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstddef>
#include <vector>

namespace {
using namespace adapter_layout;

// The reader's offsets are the system's.
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, Length) == kLength);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, IfIndex) == kIfIndex);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, Next) == kNext);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, FirstUnicastAddress) == kFirstUnicastAddress);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, FirstDnsServerAddress) == kFirstDnsServerAddress);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, Description) == kDescription);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, FriendlyName) == kFriendlyName);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, PhysicalAddress) == kPhysicalAddress);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, PhysicalAddressLength) == kPhysicalAddressLength);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, Flags) == kFlags);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, IfType) == kIfType);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, OperStatus) == kOperStatus);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, FirstWinsServerAddress) == kFirstWinsServerAddress);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, FirstGatewayAddress) == kFirstGatewayAddress);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, Dhcpv4Server) == kDhcpv4Server);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, CompartmentId) == kRecordSize);
static_assert(offsetof(SOCKET_ADDRESS, lpSockaddr) == kSockaddrPointer);
static_assert(offsetof(SOCKET_ADDRESS, iSockaddrLength) == kSockaddrLength);
static_assert(sizeof(SOCKET_ADDRESS) == kSocketAddressSize);
static_assert(offsetof(IP_ADAPTER_UNICAST_ADDRESS_LH, Next) == kEntryNext);
static_assert(offsetof(IP_ADAPTER_UNICAST_ADDRESS_LH, Address) == kEntryAddress);
static_assert(offsetof(IP_ADAPTER_UNICAST_ADDRESS_LH, OnLinkPrefixLength) == kUnicastPrefixLength);
static_assert(sizeof(IP_ADAPTER_UNICAST_ADDRESS_LH) == kUnicastSize);
static_assert(offsetof(IP_ADAPTER_GATEWAY_ADDRESS_LH, Next) == kEntryNext);
static_assert(offsetof(IP_ADAPTER_GATEWAY_ADDRESS_LH, Address) == kEntryAddress);
static_assert(offsetof(IP_ADAPTER_DNS_SERVER_ADDRESS_XP, Address) == kEntryAddress);
static_assert(offsetof(IP_ADAPTER_WINS_SERVER_ADDRESS_LH, Address) == kEntryAddress);
static_assert(offsetof(sockaddr_in, sin_family) == kSinFamily);
static_assert(offsetof(sockaddr_in, sin_addr) == kSinAddress);
static_assert(sizeof(sockaddr_in) == kSockaddrInSize);
static_assert(AF_INET == kAfInet);
static_assert(IP_ADAPTER_DHCP_ENABLED == kFlagDhcpEnabled);
static_assert(IfOperStatusUp == kOperStatusUp);
static_assert(IF_TYPE_SOFTWARE_LOOPBACK == iftype::kLoopback);

// What Windows suggests to start with; the call says when it needs more.
constexpr ULONG kFirstBufferSize = 15 * 1024;
// Adapters may come between two calls; a few tries are enough.
constexpr int kTries = 3;
constexpr ULONG kQueryFlags =
    GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_INCLUDE_WINS_INFO | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;
} // namespace

int readAdapterTable(std::vector<TAdapterEntry>& Table)
{
    Table.clear();
    ULONG size = kFirstBufferSize;
    // 8-byte units: the records hold pointers and 64-bit fields.
    std::vector<std::uint64_t> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int tries = 0; tries < kTries && result == ERROR_BUFFER_OVERFLOW; ++tries) {
        buffer.assign((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
        result = ::GetAdaptersAddresses(AF_INET, kQueryFlags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result == ERROR_NO_DATA)
        return 0;
    if (result != NO_ERROR)
        return static_cast<int>(result);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()), size);
    Table = parseAdapterAddresses(bytes, reinterpret_cast<std::uintptr_t>(buffer.data()));
    return 0;
}
