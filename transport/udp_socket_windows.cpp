#include "transport/udp_socket.h"

// Winsock 2 before anything that brings in windows.h, which would bring the first Winsock.
#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

// Winsock 2. Windows has neither sendmmsg nor UDP segmentation offload, so a batch is one sendto per datagram.
// Errors are Winsock's own numbers (WSAE...), whose texts the system gives, except the few callers act on:
// EAGAIN when a send's limit ran out, EBADF on a closed socket, EINVAL for a time to live out of range.

namespace {
// Multicast loops back so a visualiser on this machine sees what the lights see.
constexpr DWORD kMulticastLoop = 1;
// A receive that keeps failing (errors reported for earlier sends) gives up after this many tries.
constexpr int kReceiveTries = 8;

constexpr std::uint32_t kMulticastPrefix = 0xE; // 224.0.0.0/4
// Room for the adapter table on the first try; it is asked again with the size it names.
constexpr ULONG kAdapterTableRoom = 16 * 1024;
constexpr int kAdapterTableTries = 3;
constexpr ULONG kAdapterTableFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

// Winsock is started once for the process and never stopped: sockets live until the program ends. Returns 0 or
// why it could not start.
int winsockError()
{
    static const int error = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return error;
}

SOCKET handleOf(int fd)
{
    // Sign-extended back, as the system widens a 32-bit handle.
    return static_cast<SOCKET>(static_cast<std::intptr_t>(fd));
}

// A socket as the class keeps it; false (and the socket closed) when its handle does not fit, which Windows does
// not hand out.
bool keep(SOCKET socket, int* fd)
{
    const auto value = static_cast<std::intptr_t>(socket);
    if (value < 0 || value > INT32_MAX) {
        ::closesocket(socket);
        return false;
    }
    *fd = static_cast<int>(value);
    return true;
}

std::uint32_t fromNetwork(const in_addr& address)
{
    return ntohl(address.s_addr);
}

// Calls `visit` for each adapter of the table until it returns true; false when none did or the table cannot be
// read.
template <typename Visit>
bool anyAdapter(Visit visit)
{
    ULONG size = kAdapterTableRoom;
    std::vector<std::uint8_t> table;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < kAdapterTableTries && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        table.assign(size, 0);
        result = ::GetAdaptersAddresses(AF_INET, kAdapterTableFlags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data()), &size);
    }
    if (result != ERROR_SUCCESS)
        return false;
    for (const IP_ADAPTER_ADDRESSES* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(table.data()); adapter;
         adapter = adapter->Next)
        if (visit(*adapter))
            return true;
    return false;
}

// The first IPv4 address of an adapter, and how long its network's prefix is; false when it has none.
bool firstIPv4(const IP_ADAPTER_ADDRESSES& adapter, std::uint32_t* address, unsigned* prefixLength)
{
    for (const IP_ADAPTER_UNICAST_ADDRESS* entry = adapter.FirstUnicastAddress; entry; entry = entry->Next) {
        const SOCKADDR* own = entry->Address.lpSockaddr;
        if (!own || own->sa_family != AF_INET)
            continue;
        sockaddr_in v4{};
        std::memcpy(&v4, own, sizeof v4);
        *address = fromNetwork(v4.sin_addr);
        *prefixLength = entry->OnLinkPrefixLength;
        return true;
    }
    return false;
}

// An adapter's directed broadcast, from its address and prefix. Loopback, an adapter that is down, a
// point-to-point /31 or a single /32 address has none.
bool directedBroadcast(const IP_ADAPTER_ADDRESSES& adapter, std::uint32_t* address)
{
    std::uint32_t own = 0;
    unsigned prefixLength = 0;
    if (adapter.OperStatus != IfOperStatusUp || adapter.IfType == IF_TYPE_SOFTWARE_LOOPBACK ||
        !firstIPv4(adapter, &own, &prefixLength) || prefixLength > 32)
        return false;
    const std::uint32_t hostBits = prefixLength == 0 ? 0xFFFFFFFFu : (1u << (32 - prefixLength)) - 1u;
    if (hostBits < 3)
        return false;
    *address = own | hostBits;
    return true;
}

// The adapter's name as the adapter list shows it: its friendly name.
QString nameOf(const IP_ADAPTER_ADDRESSES& adapter)
{
    return adapter.FriendlyName ? QString::fromWCharArray(adapter.FriendlyName) : QString();
}

// The first IPv4 address of the adapter with this index, network order: the interface as an IPv4 socket option
// names it. Index 0 is INADDR_ANY, the routing table's choice. False when no such adapter holds one.
bool interfaceAddress(std::uint32_t index, in_addr* address)
{
    if (index == 0) {
        address->s_addr = htonl(INADDR_ANY);
        return true;
    }
    return anyAdapter([&](const IP_ADAPTER_ADDRESSES& adapter) {
        std::uint32_t own = 0;
        unsigned prefixLength = 0;
        if (adapter.IfIndex != index || !firstIPv4(adapter, &own, &prefixLength))
            return false;
        address->s_addr = htonl(own);
        return true;
    });
}

int lastError()
{
    return ::WSAGetLastError();
}

int setOption(int fd, int level, int name, DWORD value)
{
    return ::setsockopt(handleOf(fd), level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0
               ? 0
               : lastError();
}

// The socket's buffer or the device's queue is full for now.
bool isFull(int err)
{
    return err == WSAEWOULDBLOCK || err == WSAENOBUFS;
}

bool failWith(int fd, int err, QString* error)
{
    if (fd >= 0)
        ::closesocket(handleOf(fd));
    if (error)
        *error = socketErrorText(err);
    return false;
}

// Sends never block: a full buffer is waited for within the send's limit.
int makeNonBlocking(int fd)
{
    u_long on = 1;
    return ::ioctlsocket(handleOf(fd), static_cast<long>(FIONBIO), &on) == 0 ? 0 : lastError();
}

// A non-blocking UDP socket of `family` in `fd`; returns 0 or the system error number, nothing left open then.
int openSocket(int family, int* fd)
{
    if (const int err = winsockError(); err != 0)
        return err;
    if (!keep(::socket(family, SOCK_DGRAM, IPPROTO_UDP), fd))
        return ::WSAGetLastError();
    if (const int err = makeNonBlocking(*fd); err != 0) {
        ::closesocket(handleOf(*fd));
        *fd = -1;
        return err;
    }
    return 0;
}
} // namespace

QString socketErrorText(int err)
{
    // The few POSIX numbers this layer returns itself; Windows' own table names other things by them.
    if (err == EAGAIN || err == EBADF || err == EINVAL)
        return QString::fromLocal8Bit(std::strerror(err));
    return qt_error_string(err);
}

void setBatchPathsForTests(const TBatchPaths& /*paths*/)
{
    // Every path is one sendto per datagram here.
}

bool parseIPv4(const QString& text, std::uint32_t* address)
{
    const QByteArray ascii = text.trimmed().toLatin1();
    in_addr parsed{};
    if (::inet_pton(AF_INET, ascii.constData(), &parsed) != 1)
        return false;
    *address = fromNetwork(parsed);
    return true;
}

std::uint32_t interfaceIndex(const QString& name)
{
    if (name.isEmpty())
        return 0;
    std::uint32_t index = 0;
    anyAdapter([&](const IP_ADAPTER_ADDRESSES& adapter) {
        if (nameOf(adapter) != name)
            return false;
        index = adapter.IfIndex;
        return true;
    });
    return index;
}

bool interfaceBroadcast(const QString& name, std::uint32_t* address)
{
    if (name.isEmpty())
        return false;
    return anyAdapter([&](const IP_ADAPTER_ADDRESSES& adapter) {
        return nameOf(adapter) == name && directedBroadcast(adapter, address);
    });
}

bool localAdapterToward(std::uint32_t remote, TLocalAdapter* out)
{
    if (winsockError() != 0)
        return false;
    // Connecting a datagram socket asks the routing table for the source address and sends nothing.
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(remote);
    peer.sin_port = htons(9); // any port: nothing is sent
    sockaddr_in local{};
    int length = sizeof local;
    const bool routed = ::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
                        ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::closesocket(socket);
    if (!routed)
        return false;
    TLocalAdapter found;
    found.Address = fromNetwork(local.sin_addr);
    anyAdapter([&](const IP_ADAPTER_ADDRESSES& adapter) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* entry = adapter.FirstUnicastAddress; entry; entry = entry->Next) {
            const SOCKADDR* own = entry->Address.lpSockaddr;
            if (!own || own->sa_family != AF_INET)
                continue;
            sockaddr_in v4{};
            std::memcpy(&v4, own, sizeof v4);
            if (v4.sin_addr.s_addr != local.sin_addr.s_addr)
                continue;
            if (adapter.PhysicalAddressLength == found.Mac.size())
                std::copy(adapter.PhysicalAddress, adapter.PhysicalAddress + found.Mac.size(), found.Mac.begin());
            return true;
        }
        return false;
    });
    *out = found;
    return true;
}

TAddressClass classifyIPv4(std::uint32_t address)
{
    TAddressClass found;
    if (address == 0) {
        found.Kind = TAddressKind::akUnspecified;
    } else if (address == kLimitedBroadcast) {
        found.Kind = TAddressKind::akLimitedBroadcast;
    } else if (address >> 28 == kMulticastPrefix) {
        found.Kind = TAddressKind::akMulticast;
    } else {
        anyAdapter([&](const IP_ADAPTER_ADDRESSES& adapter) {
            std::uint32_t broadcast = 0;
            if (!directedBroadcast(adapter, &broadcast) || broadcast != address)
                return false;
            found.Kind = TAddressKind::akDirectedBroadcast;
            found.Adapter = nameOf(adapter);
            return true;
        });
    }
    return found;
}

TUdpSocket::~TUdpSocket()
{
    Close();
}

bool TUdpSocket::Open(QString* error)
{
    Close();
    int fd = -1;
    if (const int err = openSocket(AF_INET, &fd); err != 0)
        return failWith(-1, err, error);
    if (const int err = setOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, kDefaultMulticastTtl); err != 0)
        return failWith(fd, err, error);
    if (const int err = setOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP, kMulticastLoop); err != 0)
        return failWith(fd, err, error);
    fFd = fd;
    fMapped = false;
    return true;
}

bool TUdpSocket::OpenBehindOthers(std::uint16_t port, QString* error)
{
    Close();
    // Windows ranks no socket behind another: with SO_REUSEADDR this one binds beside the other programs' sockets
    // that allow sharing, every one of them hears the broadcasts, and the system picks which gets a unicast
    // datagram. A program that holds the port exclusively keeps it, and this fails.
    int fd = -1;
    if (const int err = openSocket(AF_INET6, &fd); err != 0)
        return failWith(-1, err, error);
    int err = setOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    if (err == 0)
        err = setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (err != 0)
        return failWith(fd, err, error);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_any;
    local.sin6_port = htons(port);
    if (::bind(handleOf(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return failWith(fd, lastError(), error);
    fFd = fd;
    fMapped = true;
    return true;
}

void TUdpSocket::Close()
{
    if (fFd >= 0) {
        ::closesocket(handleOf(fFd));
        fFd = -1;
    }
}

int TUdpSocket::SetBroadcast(bool allowed)
{
    if (fFd < 0)
        return EBADF;
    return setOption(fFd, SOL_SOCKET, SO_BROADCAST, allowed ? 1 : 0);
}

int TUdpSocket::SetMulticastInterface(std::uint32_t index)
{
    if (fFd < 0)
        return EBADF;
    // By the adapter's address, which Windows and Wine both take (Windows also reads 0.0.0.0/8 as an index).
    in_addr local{};
    if (!interfaceAddress(index, &local))
        return WSAEADDRNOTAVAIL;
    return ::setsockopt(handleOf(fFd), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&local),
                        sizeof local) == 0
               ? 0
               : lastError();
}

int TUdpSocket::SetMulticastTtl(int ttl)
{
    if (fFd < 0)
        return EBADF;
    if (ttl < 1 || ttl > kMaxMulticastTtl)
        return EINVAL;
    return setOption(fFd, IPPROTO_IP, IP_MULTICAST_TTL, static_cast<DWORD>(ttl));
}

unsigned TUdpSocket::address(std::uint32_t address, std::uint16_t port, sockaddr_storage* to) const
{
    *to = {};
    if (fMapped) {
        sockaddr_in6 mapped{};
        mapped.sin6_family = AF_INET6;
        mapped.sin6_port = htons(port);
        mapped.sin6_addr.s6_addr[10] = 0xFF;
        mapped.sin6_addr.s6_addr[11] = 0xFF;
        const std::uint32_t network = htonl(address);
        std::memcpy(&mapped.sin6_addr.s6_addr[12], &network, sizeof network);
        std::memcpy(to, &mapped, sizeof mapped);
        return sizeof mapped;
    }
    sockaddr_in plain{};
    plain.sin_family = AF_INET;
    plain.sin_port = htons(port);
    plain.sin_addr.s_addr = htonl(address);
    std::memcpy(to, &plain, sizeof plain);
    return sizeof plain;
}

int TUdpSocket::SendTo(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> datagram,
                       const TSendLimit& limit) const
{
    if (fFd < 0)
        return EBADF;
    sockaddr_storage to{};
    const unsigned length = this->address(address, port, &to);
    return sendWithin(reinterpret_cast<const sockaddr*>(&to), length, datagram, limit);
}

int TUdpSocket::waitForRoom(int err, const TSendLimit& limit, TSendLimit::TClock::time_point* giveUp,
                            bool* waited) const
{
    // The clock is read only once the buffer is found full: a free-flowing link costs one call per send.
    const auto now = TSendLimit::TClock::now();
    if (!*waited) {
        *giveUp = std::min(limit.Until, now + limit.PerSend);
        *waited = true;
    }
    if (now >= *giveUp)
        return EAGAIN;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*giveUp - now);
    WSAPOLLFD entry{handleOf(fFd), POLLWRNORM, 0};
    // WSAENOBUFS is the device queue, which a poll does not watch: wait a little before trying again.
    const int timeout = err == WSAENOBUFS ? 1 : static_cast<int>(std::min<std::int64_t>(left.count(), 1000));
    if (::WSAPoll(&entry, 1, timeout) == SOCKET_ERROR)
        return lastError();
    return 0;
}

int TUdpSocket::sendWithin(const sockaddr* to, unsigned toLength, std::span<const std::uint8_t> datagram,
                           const TSendLimit& limit) const
{
    TSendLimit::TClock::time_point giveUp{};
    bool waited = false;
    for (;;) {
        const int sent = ::sendto(handleOf(fFd), reinterpret_cast<const char*>(datagram.data()),
                                  static_cast<int>(datagram.size()), 0, to, static_cast<int>(toLength));
        if (sent != SOCKET_ERROR)
            return static_cast<std::size_t>(sent) == datagram.size() ? 0 : WSAEMSGSIZE;
        const int err = lastError();
        if (err == WSAEINTR)
            continue;
        if (!isFull(err))
            return err;
        if (const int stop = waitForRoom(err, limit, &giveUp, &waited); stop != 0)
            return stop;
    }
}

void TUdpSocket::SendBatch(std::span<const TDatagram> datagrams, std::span<int> results, bool /*oneHost*/,
                           const TSendLimit& limit) const
{
    for (std::size_t i = 0; i < datagrams.size(); ++i)
        results[i] = SendTo(datagrams[i].Address, datagrams[i].Port, datagrams[i].Bytes, limit);
}

std::ptrdiff_t TUdpSocket::Receive(std::span<std::uint8_t> buffer, std::uint32_t* from) const
{
    if (fFd < 0)
        return -1;
    for (int attempt = 0; attempt < kReceiveTries; ++attempt) {
        sockaddr_storage sender{};
        int senderLength = sizeof sender;
        int size = ::recvfrom(handleOf(fFd), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                              reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (size == SOCKET_ERROR) {
            const int err = lastError();
            if (err == WSAEWOULDBLOCK)
                return -1;
            // A longer datagram arrives cut to the buffer, as on other systems.
            if (err != WSAEMSGSIZE)
                continue; // an error reported for an earlier send; the next datagram may be waiting behind it
            size = static_cast<int>(buffer.size());
        }
        std::uint32_t address = 0;
        if (sender.ss_family == AF_INET) {
            sockaddr_in v4{};
            std::memcpy(&v4, &sender, sizeof v4);
            address = fromNetwork(v4.sin_addr);
        } else if (sender.ss_family == AF_INET6) {
            sockaddr_in6 v6{};
            std::memcpy(&v6, &sender, sizeof v6);
            // Only IPv4 senders, mapped, reach this program: an IPv6 one has no IPv4 address to answer.
            if (!IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
                continue;
            std::uint32_t network = 0;
            std::memcpy(&network, &v6.sin6_addr.s6_addr[12], sizeof network);
            address = ntohl(network);
        }
        if (from)
            *from = address;
        return size;
    }
    return -1;
}

namespace {
// A socket woken by a datagram to itself on loopback: Windows waits on sockets, not on an event and a socket
// together, with one call. -1 when it cannot be made.
int openWakeSocket()
{
    int fd = -1;
    if (openSocket(AF_INET, &fd) != 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in bound{};
    int length = sizeof bound;
    // Connected to itself, so nothing but its own wakes reaches it.
    if (::bind(handleOf(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(handleOf(fd), reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
        ::connect(handleOf(fd), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        ::closesocket(handleOf(fd));
        return -1;
    }
    return fd;
}

// Every wake sent so far is taken.
void takeWakes(int fd)
{
    char wake[16];
    while (::recv(handleOf(fd), wake, sizeof wake, 0) != SOCKET_ERROR) {
    }
}

void wake(int fd)
{
    const char one = 1;
    ::send(handleOf(fd), &one, 1, 0);
}
} // namespace

TSocketWaiter::TSocketWaiter()
    : fFd(openWakeSocket())
{
}

TSocketWaiter::~TSocketWaiter()
{
    if (fFd >= 0)
        ::closesocket(handleOf(fFd));
}

TSocketWaiter::TResult TSocketWaiter::Wait(const TUdpSocket& socket)
{
    if (fFd < 0 || !socket.IsOpen())
        return TResult::Failed;
    WSAPOLLFD entries[2] = {{handleOf(static_cast<int>(socket.Descriptor())), POLLRDNORM, 0},
                            {handleOf(fFd), POLLRDNORM, 0}};
    if (::WSAPoll(entries, 2, -1) == SOCKET_ERROR)
        return TResult::Failed;
    if (entries[1].revents != 0) {
        takeWakes(fFd);
        return TResult::Woken;
    }
    // An error waiting on the socket is read, and so cleared, as a datagram would be.
    return TResult::Readable;
}

void TSocketWaiter::Wake()
{
    if (fFd >= 0)
        wake(fFd);
}

TGroupReceiver::~TGroupReceiver()
{
    Close();
}

bool TGroupReceiver::Open(std::uint16_t port, int receiveBuffer, QString* error)
{
    Close();
    int fd = -1;
    if (const int err = openSocket(AF_INET, &fd); err != 0)
        return failWith(-1, err, error);
    // The port is ours alone or not at all, so no other program's unicast is ever taken from it, nor ours by
    // another; Windows hands multicast only to the sockets that joined the group. Room for bursts.
    int err = setOption(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
    if (err != 0)
        return failWith(fd, err, error);
    setOption(fd, SOL_SOCKET, SO_RCVBUF, static_cast<DWORD>(receiveBuffer));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(handleOf(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        err = lastError();
        ::closesocket(handleOf(fd));
        if (error)
            *error = err == WSAEADDRINUSE || err == WSAEACCES
                         ? QStringLiteral("Another program on this computer receives UDP port %1.").arg(port)
                         : socketErrorText(err);
        return false;
    }
    int length = sizeof local;
    ::getsockname(handleOf(fd), reinterpret_cast<sockaddr*>(&local), &length);
    int granted = 0;
    length = sizeof granted;
    ::getsockopt(handleOf(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &length);
    const int wakeFd = openWakeSocket();
    if (wakeFd < 0)
        return failWith(fd, lastError(), error);
    fFd = fd;
    fWakeFd = wakeFd;
    fPort = ntohs(local.sin_port);
    fReceiveBuffer = granted;
    fDrops = 0;
    if (!fRoom)
        fRoom = std::make_unique<std::array<std::array<std::uint8_t, kDatagramRoom>, kBatch>>();
    return true;
}

void TGroupReceiver::Close()
{
    if (fFd < 0)
        return;
    ::closesocket(handleOf(fFd));
    ::closesocket(handleOf(fWakeFd));
    fFd = -1;
    fWakeFd = -1;
    fPort = 0;
    fReceiveBuffer = 0;
}

namespace {
int membership(int fd, int option, std::uint32_t group, std::uint32_t interfaceIndex)
{
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    // By the adapter's address, as for IP_MULTICAST_IF.
    if (!interfaceAddress(interfaceIndex, &request.imr_interface))
        return WSAEADDRNOTAVAIL;
    return ::setsockopt(handleOf(fd), IPPROTO_IP, option, reinterpret_cast<const char*>(&request), sizeof request) == 0
               ? 0
               : lastError();
}
} // namespace

int TGroupReceiver::Join(std::uint32_t group, std::uint32_t interfaceIndex)
{
    return membership(fFd, IP_ADD_MEMBERSHIP, group, interfaceIndex);
}

int TGroupReceiver::Leave(std::uint32_t group, std::uint32_t interfaceIndex)
{
    return membership(fFd, IP_DROP_MEMBERSHIP, group, interfaceIndex);
}

TGroupReceiver::TWoke TGroupReceiver::Wait(std::chrono::milliseconds timeout)
{
    WSAPOLLFD entries[2] = {{handleOf(fFd), POLLRDNORM, 0}, {handleOf(fWakeFd), POLLRDNORM, 0}};
    ::WSAPoll(entries, 2, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    TWoke woke;
    if (entries[1].revents != 0) {
        takeWakes(fWakeFd);
        woke.Woken = true;
    }
    woke.Readable = entries[0].revents != 0;
    return woke;
}

void TGroupReceiver::Wake()
{
    wake(fWakeFd);
}

std::span<const TReceivedDatagram> TGroupReceiver::Receive()
{
    // No recvmmsg: one recvfrom per datagram, as many as a batch holds.
    std::size_t count = 0;
    int failures = 0;
    while (count < kBatch && failures < kReceiveTries) {
        std::array<std::uint8_t, kDatagramRoom>& room = (*fRoom)[count];
        sockaddr_in sender{};
        int senderLength = sizeof sender;
        int size = ::recvfrom(handleOf(fFd), reinterpret_cast<char*>(room.data()), static_cast<int>(room.size()), 0,
                              reinterpret_cast<sockaddr*>(&sender), &senderLength);
        bool truncated = false;
        if (size == SOCKET_ERROR) {
            const int err = lastError();
            if (err == WSAEWOULDBLOCK)
                break;
            if (err != WSAEMSGSIZE) {
                ++failures; // an error reported for an earlier send; the next datagram may be waiting behind it
                continue;
            }
            size = static_cast<int>(room.size());
            truncated = true;
        }
        fReceived[count++] = {std::span<const std::uint8_t>(room.data(), static_cast<std::size_t>(size)),
                              fromNetwork(sender.sin_addr), ntohs(sender.sin_port), truncated};
    }
    return std::span<const TReceivedDatagram>(fReceived).first(count);
}

std::uint64_t TGroupReceiver::Drops()
{
    // Windows does not say how many datagrams it dropped for want of buffer.
    return fDrops;
}
