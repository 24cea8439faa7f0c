#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The interface fields below come from Windows' adapter records and have no Linux source; they keep
// Windows' values so that a port reading them there needs no translation.
enum class TIfOperStatus : std::uint8_t {
    IF_OPER_STATUS_NONE,
    IF_OPER_STATUS_UP,
    IF_OPER_STATUS_DOWN,
    IF_OPER_STATUS_TESTING,
    IF_OPER_STATUS_UNKNOWN,
    IF_OPER_STATUS_DORMANT,
    IF_OPER_STATUS_NOT_PRESENT,
    IF_OPER_STATUS_LOWER_LAYER_DOWN,
};

enum class TNetIfConnectionType : std::uint8_t {
    NET_IF_CONNECTION_UNKNOWN,
    NET_IF_CONNECTION_DEDICATED,
    NET_IF_CONNECTION_PASSIVE,
    NET_IF_CONNECTION_DEMAND,
    NET_IF_CONNECTION_MAXIMUM,
};

enum class TTunnelType : std::uint8_t {
    TUNNEL_TYPE_NONE = 0,
    TUNNEL_TYPE_OTHER = 1,
    TUNNEL_TYPE_DIRECT = 2,
    TUNNEL_TYPE_6TO4 = 11,
    TUNNEL_TYPE_ISATAP = 13,
    TUNNEL_TYPE_TEREDO = 14,
};

// Windows' adapter type codes (MIB_IF_TYPE_*, the IANA interface types): the row keeps them on every platform, so
// the table reads the same wherever it was taken.
namespace iftype {
inline constexpr std::uint32_t kOther = 1;
inline constexpr std::uint32_t kEthernet = 6;
inline constexpr std::uint32_t kPpp = 23;
inline constexpr std::uint32_t kLoopback = 24;
inline constexpr std::uint32_t kIeee80211 = 71;
} // namespace iftype

// One network adapter as the program shows it. A list's valid length is its count field, not its size:
// lists grow by doubling and keep their blank tail.
struct TAdaptorInfo {
    QString AdapterName;
    QString Description;
    QString MacAddress;
    std::uint32_t Index = 0;
    std::uint32_t aType = 0;
    std::uint32_t DHCPEnabled = 0;
    QString CurrIPAddress;
    QString CurrIPMask;
    std::int32_t IPAddressTot = 0;
    QStringList IPAddressList;
    QStringList IPMaskList;
    std::int32_t GatewayTot = 0;
    QStringList GatewayList;
    std::int32_t DHCPTot = 0;
    QStringList DHCPServer;
    bool HaveWINS = false;
    std::int32_t PrimWINSTot = 0;
    QStringList PrimWINSServer;
    std::int32_t SecWINSTot = 0;
    QStringList SecWINSServer;
    std::int32_t LeaseObtained = 0;
    std::int32_t LeaseExpires = 0;
    std::uint32_t AutoConfigEnabled = 0;
    std::uint32_t AutoConfigActive = 0;
    QString CurrentDNSServer;
    std::int32_t DNSServerTot = 0;
    QStringList DNSServerList;
    QStringList AnycastIPAddrList;
    std::int32_t AnycastIPAddrTot = 0;
    QStringList MulticastIPAddrList;
    std::int32_t MulticastIPAddrTot = 0;
    QStringList PrefixIPAddrList;
    QString FriendlyName;
    std::uint32_t Mtu = 0;
    std::uint32_t IfType = 0;
    TIfOperStatus OperStatus = TIfOperStatus::IF_OPER_STATUS_NONE;
    std::uint32_t Ipv6Index = 0;
    std::int64_t XmitLinkSpeed = 0;
    std::int64_t RecvLinkSpeed = 0;
    std::uint32_t Ipv4Metric = 0;
    std::uint32_t Ipv6Metric = 0;
    std::uint64_t Luid = 0;
    std::optional<std::uint32_t> CompartmentId;
    QUuid NetworkGuid;
    TNetIfConnectionType ConnectionType = TNetIfConnectionType::NET_IF_CONNECTION_UNKNOWN;
    TTunnelType TunnelType = TTunnelType::TUNNEL_TYPE_NONE;
};

using TAdaptorRows = std::vector<TAdaptorInfo>;

// Fills Rows with the system's network adapters in the system's order, loopback left out; Count is the
// number of valid rows and Rows ends with exactly that many. Returns 0 or the system error number.
int ListAdaptors(std::int32_t& Count, TAdaptorRows& Rows);

// An adapter datagrams can be sent from by choice (multicast, and broadcast to its network): up, not loopback,
// with an IPv4 address. Name is what the system calls it, Address its current IPv4 address.
struct TIPv4Adapter {
    QString Name;
    QString Address;
};

// The adapters of ListAdaptors that hold an IPv4 address, in the same order; none when the table cannot be read.
std::vector<TIPv4Adapter> ListIPv4Adapters();
// The same from rows already read.
std::vector<TIPv4Adapter> ipv4AdaptersOf(std::int32_t Count, const TAdaptorRows& Rows);

// The first gateway of the first adapter, "No NIC" without adapters, or the system's text for the error.
// Read afresh on every call.
QString GatewayText();

// "00-1A-2B-3C-4D-5E"; at most 8 bytes are read, and no address at all (Length 0) reads as six zero groups.
QString FormatMacAddress(const std::uint8_t* Address, int Length);

// What the system's adapter table says about one adapter, before it becomes a row. The table is read in
// one place per platform (readAdapterTable) and turned into rows in another (fillAdaptorRows), so the row
// rules can be tested without the machine's adapters.
struct TIpAddrEntry {
    QString Address;
    QString Mask;
};

// An empty chain stands for the one entry every chain has, blank. The reader puts "0.0.0.0" into the
// address and gateway chains of an adapter without any, as Windows' adapter table does, so the rows look
// alike on every platform.
using TIpAddrChain = std::vector<TIpAddrEntry>;

struct TPerAdapterEntry {
    std::uint32_t AutoConfigEnabled = 0;
    std::uint32_t AutoConfigActive = 0;
    std::optional<TIpAddrEntry> CurrentDnsServer;
    TIpAddrChain DnsServers;
};

struct TAdapterEntry {
    static constexpr int kMaxAddressLength = 8;

    QByteArray Name;
    QByteArray Description;
    std::array<std::uint8_t, kMaxAddressLength> Address{};
    std::uint32_t AddressLength = 0;
    std::uint32_t Index = 0;
    std::uint32_t Type = 0;
    std::uint32_t DhcpEnabled = 0;
    std::optional<TIpAddrEntry> CurrentIpAddress;
    TIpAddrChain IpAddresses;
    TIpAddrChain Gateways;
    TIpAddrChain DhcpServers;
    TIpAddrChain PrimaryWinsServers;
    TIpAddrChain SecondaryWinsServers;
    std::int32_t LeaseObtained = 0;
    std::int32_t LeaseExpires = 0;
    // Absent when the per-adapter settings cannot be read; the row then keeps its starting values.
    std::optional<TPerAdapterEntry> PerAdapter;
};

// Reads the system's adapter table, loopback and adapters that are down left out, in the system's order (the
// kernel's interface order on Linux, GetAdaptersAddresses' on Windows). Returns 0 or the system error number,
// with Table empty on error. One per platform.
int readAdapterTable(std::vector<TAdapterEntry>& Table);

// The adapters of a buffer filled by Windows' GetAdaptersAddresses (64-bit layout, IPv4), as readAdapterTable
// takes them: loopback and adapters that are not up left out, an adapter's friendly name as its name. The
// buffer's records point at each other by address; `base` is the address the buffer had when it was filled, so
// that a buffer kept from another process reads the same. Read defensively: a pointer outside the buffer ends
// its chain, and chains and texts are bounded, so any bytes give a finite table.
std::vector<TAdapterEntry> parseAdapterAddresses(std::span<const std::uint8_t> buffer, std::uint64_t base);

// Turns the adapter table into rows; Count is the number of rows filled.
void fillAdaptorRows(const std::vector<TAdapterEntry>& Table, std::int32_t& Count, TAdaptorRows& Rows);

// The text GatewayText shows for one result of ListAdaptors.
QString gatewayTextOf(int result, std::int32_t Count, const TAdaptorRows& Rows);

// A default route (0.0.0.0/0 through a gateway) of the kernel's IPv4 routing table.
struct TRouteGateway {
    QByteArray Interface;
    QString Gateway;
};

// The default routes of /proc/net/route's text, in table order; lines that do not parse are skipped.
std::vector<TRouteGateway> parseDefaultGateways(const QByteArray& routeTable);

// The IPv4 name servers of resolv.conf's text, in file order, as the system resolver reads them.
QStringList parseNameservers(const QByteArray& resolvConf);
