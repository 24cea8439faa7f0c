#pragma once

#include <cstddef>

// The 64-bit layout of the records GetAdaptersAddresses fills its buffer with (IP_ADAPTER_ADDRESSES_LH and the
// address records it points to), as offsets of their fields: the reader of that buffer runs, and is tested and
// fuzzed, on every platform. The Windows build checks each against the system's own headers.
namespace adapter_layout {
// IP_ADAPTER_ADDRESSES_LH
inline constexpr std::size_t kLength = 0;
inline constexpr std::size_t kIfIndex = 4;
inline constexpr std::size_t kNext = 8;
inline constexpr std::size_t kFirstUnicastAddress = 24;
inline constexpr std::size_t kFirstDnsServerAddress = 48;
inline constexpr std::size_t kDescription = 64;
inline constexpr std::size_t kFriendlyName = 72;
inline constexpr std::size_t kPhysicalAddress = 80;
inline constexpr std::size_t kPhysicalAddressLength = 88;
inline constexpr std::size_t kFlags = 92;
inline constexpr std::size_t kIfType = 100;
inline constexpr std::size_t kOperStatus = 104;
inline constexpr std::size_t kFirstWinsServerAddress = 200;
inline constexpr std::size_t kFirstGatewayAddress = 208;
inline constexpr std::size_t kDhcpv4Server = 232;
// The record as far as this reader goes: the fields up to the DHCP server's address, which the Vista layout
// added; an older, shorter record has none of them.
inline constexpr std::size_t kRecordSize = 248;
inline constexpr std::size_t kFirstRecordSize = kFirstWinsServerAddress;

// SOCKET_ADDRESS: a pointer to a socket address and its length.
inline constexpr std::size_t kSockaddrPointer = 0;
inline constexpr std::size_t kSockaddrLength = 8;
inline constexpr std::size_t kSocketAddressSize = 16;

// IP_ADAPTER_UNICAST_ADDRESS_LH, and the gateway, DNS and WINS server records, which share its head.
inline constexpr std::size_t kEntryNext = 8;
inline constexpr std::size_t kEntryAddress = 16;
inline constexpr std::size_t kEntrySize = kEntryAddress + kSocketAddressSize;
inline constexpr std::size_t kUnicastPrefixLength = 56;
inline constexpr std::size_t kUnicastSize = 64;

// sockaddr_in
inline constexpr std::size_t kSinFamily = 0;
inline constexpr std::size_t kSinAddress = 4;
inline constexpr std::size_t kSockaddrInSize = 16;
inline constexpr unsigned kAfInet = 2;

inline constexpr unsigned kFlagDhcpEnabled = 0x4;
inline constexpr unsigned kOperStatusUp = 1;
} // namespace adapter_layout
