#include "transport/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Multicast loops back so a visualiser on this machine sees what the lights see.
constexpr unsigned char kMulticastLoop = 1;
// Upper bound for one send when the socket buffer is full.
constexpr long kSendTimeoutUs = 100'000;

QString systemError(int err)
{
    return qt_error_string(err);
}
} // namespace

bool parseIPv4(const QString& text, std::uint32_t* address)
{
    const QByteArray ascii = text.trimmed().toLatin1();
    in_addr parsed{};
    if (inet_pton(AF_INET, ascii.constData(), &parsed) != 1)
        return false;
    *address = ntohl(parsed.s_addr);
    return true;
}

QString formatIPv4(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFFu)
        .arg((address >> 8) & 0xFFu)
        .arg(address & 0xFFu);
}

std::uint32_t interfaceIndex(const QString& name)
{
    if (name.isEmpty())
        return 0;
    return ::if_nametoindex(name.toLocal8Bit().constData());
}

bool interfaceBroadcast(const QString& name, std::uint32_t* address)
{
    if (name.isEmpty())
        return false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    const QByteArray wanted = name.toLocal8Bit();
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (wanted != entry->ifa_name || !entry->ifa_addr || !entry->ifa_netmask ||
            entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP) ||
            !(entry->ifa_flags & IFF_BROADCAST))
            continue;
        // From the address and its mask rather than the broadcast the adapter was given: an address added
        // without one has none.
        sockaddr_in own{};
        sockaddr_in mask{};
        std::memcpy(&own, entry->ifa_addr, sizeof own);
        std::memcpy(&mask, entry->ifa_netmask, sizeof mask);
        const std::uint32_t hostBits = ~ntohl(mask.sin_addr.s_addr);
        // A point-to-point /31 or a single /32 address has no broadcast address of its own.
        if (hostBits < 3)
            continue;
        *address = ntohl(own.sin_addr.s_addr) | hostBits;
        found = true;
    }
    ::freeifaddrs(list);
    return found;
}

TUdpSocket::~TUdpSocket()
{
    Close();
}

bool TUdpSocket::Open(QString* error)
{
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    const int ttl = kDefaultMulticastTtl;
    const unsigned char loop = kMulticastLoop;
    const timeval timeout{0, kSendTimeoutUs};
    // Art-Net reaches every node of a network by its directed broadcast address.
    const int broadcast = 1;
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
        const int err = errno;
        ::close(fd);
        if (error)
            *error = systemError(err);
        return false;
    }
    fFd = fd;
    return true;
}

void TUdpSocket::Close()
{
    if (fFd >= 0) {
        ::close(fFd);
        fFd = -1;
    }
}

int TUdpSocket::SetMulticastInterface(std::uint32_t index)
{
    if (fFd < 0)
        return EBADF;
    // By index rather than by address: an adapter may hold several addresses, or share one with another.
    ip_mreqn request{};
    request.imr_ifindex = static_cast<int>(index);
    return ::setsockopt(fFd, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) == 0 ? 0 : errno;
}

int TUdpSocket::SetMulticastTtl(int ttl)
{
    if (fFd < 0)
        return EBADF;
    if (ttl < 1 || ttl > kMaxMulticastTtl)
        return EINVAL;
    return ::setsockopt(fFd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0 ? 0 : errno;
}

int TUdpSocket::SendTo(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, std::size_t size) const
{
    if (fFd < 0)
        return EBADF;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    const ssize_t sent = ::sendto(fFd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0)
        return errno;
    return static_cast<std::size_t>(sent) == size ? 0 : EMSGSIZE;
}
