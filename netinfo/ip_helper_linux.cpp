// The adapter table on Linux: getifaddrs, the kernel's routing table and resolv.conf.
#include "netinfo/ip_helper.h"

#include "model/ipv4_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::uint32_t adapterTypeOf(unsigned hardwareType)
{
    switch (hardwareType) {
    case ARPHRD_ETHER:
        return iftype::kEthernet;
    case ARPHRD_PPP:
        return iftype::kPpp;
    case ARPHRD_LOOPBACK:
        return iftype::kLoopback;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP:
        return iftype::kIeee80211;
    default:
        return iftype::kOther;
    }
}

// getifaddrs gives a link without a hardware address (PPP, tunnels) no address entry and so no type;
// the interface ioctl still knows it.
unsigned hardwareTypeOf(const char* name)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ARPHRD_VOID;
    ifreq request{};
    std::memcpy(request.ifr_name, name, ::strnlen(name, IFNAMSIZ - 1));
    const bool known = ::ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    ::close(fd);
    return known ? request.ifr_hwaddr.sa_family : ARPHRD_VOID;
}

TAdapterEntry linkEntry(const ifaddrs& item)
{
    TAdapterEntry entry;
    entry.Name = item.ifa_name;
    // Linux keeps no description apart from the name.
    entry.Description = entry.Name;
    if (item.ifa_addr) {
        const auto& link = *reinterpret_cast<const sockaddr_ll*>(item.ifa_addr);
        entry.AddressLength = std::min<std::uint32_t>(link.sll_halen, TAdapterEntry::kMaxAddressLength);
        std::copy_n(link.sll_addr, entry.AddressLength, entry.Address.begin());
        entry.Index = static_cast<std::uint32_t>(link.sll_ifindex);
        entry.Type = adapterTypeOf(link.sll_hatype);
    } else {
        entry.Index = ::if_nametoindex(item.ifa_name);
        entry.Type = adapterTypeOf(hardwareTypeOf(item.ifa_name));
    }
    return entry;
}

TAdapterEntry* findAdapter(std::vector<TAdapterEntry>& table, const QByteArray& name)
{
    const auto found =
        std::find_if(table.begin(), table.end(), [&name](const TAdapterEntry& entry) { return entry.Name == name; });
    return found == table.end() ? nullptr : &*found;
}

QString ipv4Text(const sockaddr* address)
{
    return address ? formatIPv4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr)) : formatIPv4(0);
}

// /proc files report no size, so read until the end.
int readWholeFile(const char* path, QByteArray& contents)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    contents.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            contents.append(buffer, n);
        } else if (n == 0 || errno != EINTR) {
            const int error = n == 0 ? 0 : errno;
            ::close(fd);
            return error;
        }
    }
}
} // namespace

int readAdapterTable(std::vector<TAdapterEntry>& Table)
{
    Table.clear();
    ifaddrs* first = nullptr;
    if (::getifaddrs(&first) != 0)
        return errno;
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(first, &::freeifaddrs);

    // A link shows up with its hardware address, or without any address when it has none. Loopback and
    // links switched off (spare ifb or bridge devices, say) are no network adapters to the operator: one of
    // them listed first would hide the real gateway.
    std::vector<TAdapterEntry> table;
    for (const ifaddrs* item = first; item; item = item->ifa_next) {
        const bool link = !item->ifa_addr || item->ifa_addr->sa_family == AF_PACKET;
        const bool adapter = (item->ifa_flags & IFF_LOOPBACK) == 0 && (item->ifa_flags & IFF_UP) != 0;
        if (link && adapter && !findAdapter(table, item->ifa_name))
            table.push_back(linkEntry(*item));
    }
    // The kernel's interface order is that of the interface indexes, whatever order the dump came in.
    std::stable_sort(table.begin(), table.end(),
                     [](const TAdapterEntry& a, const TAdapterEntry& b) { return a.Index < b.Index; });

    // The primary address comes first and stands for the current one. Interface names cannot hold ':',
    // so a name that does is an address label (eth0:1) of the interface named before the ':'.
    for (const ifaddrs* item = first; item; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET)
            continue;
        QByteArray name(item->ifa_name);
        if (const qsizetype label = name.indexOf(':'); label >= 0)
            name.truncate(label);
        TAdapterEntry* adapter = findAdapter(table, name);
        if (!adapter)
            continue;
        const TIpAddrEntry address{ipv4Text(item->ifa_addr), ipv4Text(item->ifa_netmask)};
        if (!adapter->CurrentIpAddress)
            adapter->CurrentIpAddress = address;
        adapter->IpAddresses.push_back(address);
    }

    QByteArray routes;
    if (const int error = readWholeFile("/proc/net/route", routes))
        return error;
    for (const TRouteGateway& route : parseDefaultGateways(routes)) {
        if (TAdapterEntry* adapter = findAdapter(table, route.Interface))
            adapter->Gateways.push_back({route.Gateway, QString()});
    }

    const TIpAddrEntry unset{formatIPv4(0), formatIPv4(0)};
    for (TAdapterEntry& adapter : table) {
        if (adapter.IpAddresses.empty())
            adapter.IpAddresses.push_back(unset);
        if (adapter.Gateways.empty())
            adapter.Gateways.push_back(unset);
    }

    // Linux keeps one resolver configuration for all adapters. The resolver asks the first server first.
    QByteArray resolvConf;
    if (readWholeFile("/etc/resolv.conf", resolvConf) == 0) {
        TPerAdapterEntry perAdapter;
        for (const QString& server : parseNameservers(resolvConf))
            perAdapter.DnsServers.push_back({server, QString()});
        if (!perAdapter.DnsServers.empty())
            perAdapter.CurrentDnsServer = perAdapter.DnsServers.front();
        for (TAdapterEntry& adapter : table)
            adapter.PerAdapter = perAdapter;
    }

    Table = std::move(table);
    return 0;
}
