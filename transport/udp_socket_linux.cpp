#include "transport/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <type_traits>

// The header declares address lengths as unsigned int, which socklen_t is here.
static_assert(std::is_same_v<socklen_t, unsigned>);

namespace {
// Multicast loops back so a visualiser on this machine sees what the lights see.
constexpr unsigned char kMulticastLoop = 1;
// A receive that keeps failing (errors queued from earlier sends) gives up after this many tries.
constexpr int kReceiveTries = 8;

constexpr std::uint32_t kMulticastPrefix = 0xE; // 224.0.0.0/4

// An adapter's directed broadcast, from its address and mask rather than the broadcast it was given: an address
// added without one has none. A point-to-point /31 or a single /32 address has no broadcast address of its own.
bool directedBroadcast(const ifaddrs& entry, std::uint32_t* address)
{
    if (!entry.ifa_addr || !entry.ifa_netmask || entry.ifa_addr->sa_family != AF_INET || !(entry.ifa_flags & IFF_UP) ||
        !(entry.ifa_flags & IFF_BROADCAST))
        return false;
    sockaddr_in own{};
    sockaddr_in mask{};
    std::memcpy(&own, entry.ifa_addr, sizeof own);
    std::memcpy(&mask, entry.ifa_netmask, sizeof mask);
    const std::uint32_t hostBits = ~ntohl(mask.sin_addr.s_addr);
    if (hostBits < 3)
        return false;
    *address = ntohl(own.sin_addr.s_addr) | hostBits;
    return true;
}

// Calls `visit` for each adapter entry until it returns true; false when none did or the table cannot be read.
template <typename Visit>
bool anyAdapter(Visit visit)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next)
        found = visit(*entry);
    ::freeifaddrs(list);
    return found;
}

int setOption(int fd, int level, int name, int value)
{
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
// One segmented send carries at most this many datagrams (the kernel's limit), and no more bytes than one UDP
// datagram may.
constexpr std::size_t kMaxSegments = 64;
constexpr std::size_t kMaxSegmentedBytes = 65507;
// Datagrams handed to one sendmmsg; a frame has fewer.
constexpr std::size_t kSendManyChunk = 64;

using TSendManyCall = int (*)(int, mmsghdr*, unsigned, int);
using TSendSegmentedCall = ssize_t (*)(int, const msghdr*, int);
std::atomic<bool> gBatch{true};
std::atomic<bool> gSegment{true};
std::atomic<TSendManyCall> gSendMany{nullptr};
std::atomic<TSendSegmentedCall> gSendSegmented{nullptr};

int systemSendMany(int fd, mmsghdr* messages, unsigned count, int flags)
{
    return ::sendmmsg(fd, messages, count, flags);
}

ssize_t systemSendSegmented(int fd, const msghdr* message, int flags)
{
    return ::sendmsg(fd, message, flags);
}

// The socket's buffer or the device's queue is full for now.
bool isFull(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS;
}

// How a system says it cannot segment: a kernel without the option, a device without checksum offload.
bool refusesSegmentation(int err)
{
    return err == EINVAL || err == ENOPROTOOPT || err == EOPNOTSUPP || err == EIO;
}

// How many datagrams from `first` on go to one destination with one size, as far as one segmented send takes them.
std::size_t equalRun(std::span<const TDatagram> datagrams, std::size_t first)
{
    const TDatagram& lead = datagrams[first];
    std::size_t count = 1;
    std::size_t bytes = lead.Bytes.size();
    while (first + count < datagrams.size() && count < kMaxSegments &&
           bytes + lead.Bytes.size() <= kMaxSegmentedBytes) {
        const TDatagram& next = datagrams[first + count];
        if (next.Address != lead.Address || next.Port != lead.Port || next.Bytes.size() != lead.Bytes.size())
            break;
        bytes += next.Bytes.size();
        ++count;
    }
    return count;
}

bool failWith(int fd, int err, QString* error)
{
    if (fd >= 0)
        ::close(fd);
    if (error)
        *error = qt_error_string(err);
    return false;
}
} // namespace

QString socketErrorText(int err)
{
    return qt_error_string(err);
}

void setBatchPathsForTests(const TBatchPaths& paths)
{
    gBatch.store(paths.Batch);
    gSegment.store(paths.Segment);
    gSendMany.store(paths.SendMany);
    gSendSegmented.store(paths.SendSegmented);
}

bool parseIPv4(const QString& text, std::uint32_t* address)
{
    const QByteArray ascii = text.trimmed().toLatin1();
    in_addr parsed{};
    if (inet_pton(AF_INET, ascii.constData(), &parsed) != 1)
        return false;
    *address = ntohl(parsed.s_addr);
    return true;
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
    const QByteArray wanted = name.toLocal8Bit();
    return anyAdapter(
        [&](const ifaddrs& entry) { return wanted == entry.ifa_name && directedBroadcast(entry, address); });
}

bool localAdapterToward(std::uint32_t remote, TLocalAdapter* out)
{
    // Connecting a datagram socket asks the routing table for the source address and sends nothing.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(remote);
    peer.sin_port = htons(9); // any port: nothing is sent
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const bool routed = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
                        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    if (!routed)
        return false;
    TLocalAdapter found;
    found.Address = ntohl(local.sin_addr.s_addr);
    QByteArray name;
    anyAdapter([&](const ifaddrs& entry) {
        if (!entry.ifa_addr || entry.ifa_addr->sa_family != AF_INET)
            return false;
        sockaddr_in own{};
        std::memcpy(&own, entry.ifa_addr, sizeof own);
        if (own.sin_addr.s_addr != local.sin_addr.s_addr)
            return false;
        name = entry.ifa_name;
        return true;
    });
    if (!name.isEmpty()) {
        anyAdapter([&](const ifaddrs& entry) {
            if (!entry.ifa_addr || entry.ifa_addr->sa_family != AF_PACKET || name != entry.ifa_name)
                return false;
            sockaddr_ll link{};
            std::memcpy(&link, entry.ifa_addr, sizeof link);
            if (link.sll_halen != found.Mac.size())
                return false;
            std::copy(link.sll_addr, link.sll_addr + found.Mac.size(), found.Mac.begin());
            return true;
        });
    }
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
        anyAdapter([&](const ifaddrs& entry) {
            std::uint32_t broadcast = 0;
            if (!directedBroadcast(entry, &broadcast) || broadcast != address)
                return false;
            found.Kind = TAddressKind::akDirectedBroadcast;
            found.Adapter = QString::fromLocal8Bit(entry.ifa_name);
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
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failWith(-1, errno, error);
    if (const int err = setOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, kDefaultMulticastTtl); err != 0)
        return failWith(fd, err, error);
    const unsigned char loop = kMulticastLoop;
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
        return failWith(fd, errno, error);
    fFd = fd;
    fMapped = false;
    fSegmentRefused = false;
    return true;
}

bool TUdpSocket::OpenBehindOthers(std::uint16_t port, QString* error)
{
    Close();
    // An IPv6 socket that also takes IPv4 ranks below every IPv4 socket on the port when the kernel picks the one
    // socket a unicast datagram goes to; sharing the port (SO_REUSEPORT as well as SO_REUSEADDR) puts it after the
    // IPv6 ones already there. Broadcasts reach every socket on the port, this one included.
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failWith(-1, errno, error);
    int err = setOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    if (err == 0)
        err = setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (err == 0)
        err = setOption(fd, SOL_SOCKET, SO_REUSEPORT, 1);
    if (err != 0)
        return failWith(fd, err, error);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_any;
    local.sin6_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return failWith(fd, errno, error);
    fFd = fd;
    fMapped = true;
    fSegmentRefused = false;
    return true;
}

void TUdpSocket::Close()
{
    if (fFd >= 0) {
        ::close(fFd);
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
    return setOption(fFd, IPPROTO_IP, IP_MULTICAST_TTL, ttl);
}

socklen_t TUdpSocket::address(std::uint32_t address, std::uint16_t port, sockaddr_storage* to) const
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
    const socklen_t length = this->address(address, port, &to);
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
    pollfd entry{fFd, POLLOUT, 0};
    // ENOBUFS is the device queue, which poll does not watch: wait a little before trying again.
    const int timeout = err == ENOBUFS ? 1 : static_cast<int>(std::min<std::int64_t>(left.count(), 1000));
    if (::poll(&entry, 1, timeout) < 0 && errno != EINTR)
        return errno;
    return 0;
}

int TUdpSocket::sendWithin(const sockaddr* to, socklen_t toLength, std::span<const std::uint8_t> datagram,
                           const TSendLimit& limit) const
{
    TSendLimit::TClock::time_point giveUp{};
    bool waited = false;
    for (;;) {
        const ssize_t sent = ::sendto(fFd, datagram.data(), datagram.size(), kSendFlags, to, toLength);
        if (sent >= 0)
            return static_cast<std::size_t>(sent) == datagram.size() ? 0 : EMSGSIZE;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (!isFull(err))
            return err;
        if (const int stop = waitForRoom(err, limit, &giveUp, &waited); stop != 0)
            return stop;
    }
}

void TUdpSocket::SendBatch(std::span<const TDatagram> datagrams, std::span<int> results, bool oneHost,
                           const TSendLimit& limit) const
{
    if (fFd < 0) {
        std::fill(results.begin(), results.end(), EBADF);
        return;
    }
    if (!gBatch.load(std::memory_order_relaxed)) {
        for (std::size_t i = 0; i < datagrams.size(); ++i)
            results[i] = SendTo(datagrams[i].Address, datagrams[i].Port, datagrams[i].Bytes, limit);
        return;
    }
    bool segment = oneHost && gSegment.load(std::memory_order_relaxed) && !fSegmentRefused;
    std::size_t i = 0;
    while (i < datagrams.size()) {
        if (segment) {
            const std::size_t run = equalRun(datagrams, i);
            if (run >= 2) {
                if (sendSegmented(datagrams.subspan(i, run), results.subspan(i, run), limit))
                    i += run;
                else
                    segment = false; // refused: the rest goes by sendmmsg
                continue;
            }
        }
        // Up to the next run that can go segmented, or to the end.
        std::size_t end = i + 1;
        while (end < datagrams.size() && !(segment && equalRun(datagrams, end) >= 2))
            ++end;
        sendMany(datagrams.subspan(i, end - i), results.subspan(i, end - i), limit);
        i = end;
    }
}

void TUdpSocket::sendMany(std::span<const TDatagram> datagrams, std::span<int> results, const TSendLimit& limit) const
{
    const TSendManyCall call = gSendMany.load(std::memory_order_relaxed);
    const TSendManyCall send = call ? call : systemSendMany;
    std::array<sockaddr_storage, kSendManyChunk> to{};
    std::array<iovec, kSendManyChunk> pieces{};
    std::array<mmsghdr, kSendManyChunk> messages{};
    for (std::size_t base = 0; base < datagrams.size(); base += kSendManyChunk) {
        const std::size_t count = std::min(kSendManyChunk, datagrams.size() - base);
        for (std::size_t k = 0; k < count; ++k) {
            const TDatagram& datagram = datagrams[base + k];
            messages[k] = {};
            pieces[k] = {const_cast<std::uint8_t*>(datagram.Bytes.data()), datagram.Bytes.size()};
            messages[k].msg_hdr.msg_name = &to[k];
            messages[k].msg_hdr.msg_namelen = address(datagram.Address, datagram.Port, &to[k]);
            messages[k].msg_hdr.msg_iov = &pieces[k];
            messages[k].msg_hdr.msg_iovlen = 1;
        }
        // sendmmsg stops at the first datagram that fails and says how many went; that one is tried again alone,
        // which gives its error, and the rest follow, as one sendto each would have gone.
        TSendLimit::TClock::time_point giveUp{};
        bool waited = false;
        std::size_t k = 0;
        while (k < count) {
            const int sent = send(fFd, &messages[k], static_cast<unsigned>(count - k), kSendFlags);
            if (sent > 0) {
                for (int n = 0; n < sent; ++n, ++k)
                    results[base + k] = messages[k].msg_len == pieces[k].iov_len ? 0 : EMSGSIZE;
                waited = false;
                continue;
            }
            const int err = sent < 0 ? errno : EAGAIN;
            if (err == EINTR)
                continue;
            if (isFull(err)) {
                const int stop = waitForRoom(err, limit, &giveUp, &waited);
                if (stop == 0)
                    continue;
                results[base + k] = stop;
            } else {
                results[base + k] = err;
            }
            ++k;
            waited = false;
        }
    }
}

bool TUdpSocket::sendSegmented(std::span<const TDatagram> datagrams, std::span<int> results,
                               const TSendLimit& limit) const
{
    const TSendSegmentedCall call = gSendSegmented.load(std::memory_order_relaxed);
    const TSendSegmentedCall send = call ? call : systemSendSegmented;
    sockaddr_storage to{};
    const socklen_t toLength = address(datagrams.front().Address, datagrams.front().Port, &to);
    std::array<iovec, kMaxSegments> pieces{};
    std::size_t total = 0;
    for (std::size_t k = 0; k < datagrams.size(); ++k) {
        pieces[k] = {const_cast<std::uint8_t*>(datagrams[k].Bytes.data()), datagrams[k].Bytes.size()};
        total += datagrams[k].Bytes.size();
    }
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> control{};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = toLength;
    message.msg_iov = pieces.data();
    message.msg_iovlen = datagrams.size();
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* segment = CMSG_FIRSTHDR(&message);
    segment->cmsg_level = IPPROTO_UDP;
    segment->cmsg_type = UDP_SEGMENT;
    segment->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    const auto size = static_cast<std::uint16_t>(datagrams.front().Bytes.size());
    std::memcpy(CMSG_DATA(segment), &size, sizeof size);

    TSendLimit::TClock::time_point giveUp{};
    bool waited = false;
    int err = 0;
    for (;;) {
        const ssize_t sent = send(fFd, &message, kSendFlags);
        if (sent >= 0) {
            err = static_cast<std::size_t>(sent) == total ? 0 : EMSGSIZE;
            break;
        }
        err = errno;
        if (err == EINTR)
            continue;
        if (refusesSegmentation(err)) {
            fSegmentRefused = true;
            return false;
        }
        if (!isFull(err))
            break;
        err = waitForRoom(err, limit, &giveUp, &waited);
        if (err != 0)
            break;
    }
    // The kernel takes the whole send or none of it.
    std::fill(results.begin(), results.end(), err);
    return true;
}

std::ptrdiff_t TUdpSocket::Receive(std::span<std::uint8_t> buffer, std::uint32_t* from) const
{
    if (fFd < 0)
        return -1;
    for (int attempt = 0; attempt < kReceiveTries; ++attempt) {
        sockaddr_storage sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t size = ::recvfrom(fFd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (size < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return -1;
            continue; // an error reported for an earlier send; the next datagram may be waiting behind it
        }
        std::uint32_t address = 0;
        if (sender.ss_family == AF_INET) {
            sockaddr_in v4{};
            std::memcpy(&v4, &sender, sizeof v4);
            address = ntohl(v4.sin_addr.s_addr);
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

TSocketWaiter::TSocketWaiter()
    : fFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TSocketWaiter::~TSocketWaiter()
{
    if (fFd >= 0)
        ::close(fFd);
}

TSocketWaiter::TResult TSocketWaiter::Wait(const TUdpSocket& socket)
{
    if (fFd < 0 || !socket.IsOpen())
        return TResult::Failed;
    pollfd entries[2] = {{static_cast<int>(socket.Descriptor()), POLLIN, 0}, {fFd, POLLIN, 0}};
    for (;;) {
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return TResult::Failed;
        }
        if (entries[1].revents != 0) {
            eventfd_t count = 0;
            ::eventfd_read(fFd, &count);
            return TResult::Woken;
        }
        // An error waiting on the socket is read, and so cleared, as a datagram would be.
        return TResult::Readable;
    }
}

void TSocketWaiter::Wake()
{
    if (fFd >= 0)
        ::eventfd_write(fFd, 1);
}

TGroupReceiver::~TGroupReceiver()
{
    Close();
}

bool TGroupReceiver::Open(std::uint16_t port, int receiveBuffer, QString* error)
{
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failWith(-1, errno, error);
    const int on = 1;
    const int off = 0;
    // Only the groups this socket joins, not those other sockets of the machine joined on the same port; the
    // count of datagrams dropped for want of buffer with every datagram; and room for bursts. No SO_REUSEADDR:
    // the port is ours alone or not at all, so no other program's unicast is ever taken from it.
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int err = errno;
        ::close(fd);
        if (error)
            *error = err == EADDRINUSE
                         ? QStringLiteral("Another program on this computer receives UDP port %1.").arg(port)
                         : qt_error_string(err);
        return false;
    }
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    int granted = 0;
    length = sizeof granted;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0)
        return failWith(fd, errno, error);
    fFd = fd;
    fWakeFd = wake;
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
    ::close(fFd);
    ::close(fWakeFd);
    fFd = -1;
    fWakeFd = -1;
    fPort = 0;
    fReceiveBuffer = 0;
}

namespace {
int membership(int fd, int option, std::uint32_t group, std::uint32_t interfaceIndex)
{
    ip_mreqn request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_ifindex = static_cast<int>(interfaceIndex);
    return ::setsockopt(fd, IPPROTO_IP, option, &request, sizeof request) == 0 ? 0 : errno;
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
    std::array<pollfd, 2> fds{{{fFd, POLLIN, 0}, {fWakeFd, POLLIN, 0}}};
    ::poll(fds.data(), fds.size(), timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    TWoke woke;
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(fWakeFd, &count, sizeof count);
        woke.Woken = true;
    }
    woke.Readable = (fds[0].revents & POLLIN) != 0;
    return woke;
}

void TGroupReceiver::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fWakeFd, &one, sizeof one);
}

std::span<const TReceivedDatagram> TGroupReceiver::Receive()
{
    static constexpr std::size_t kControlRoom = CMSG_SPACE(sizeof(std::uint32_t));
    std::array<sockaddr_in, kBatch> senders;
    std::array<std::array<std::uint8_t, kControlRoom>, kBatch> controls;
    std::array<iovec, kBatch> vectors;
    std::array<mmsghdr, kBatch> messages;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        vectors[i] = {(*fRoom)[i].data(), (*fRoom)[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_control = controls[i].data();
        messages[i].msg_hdr.msg_controllen = controls[i].size();
    }
    const int received = ::recvmmsg(fFd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (received <= 0)
        return {};
    for (std::size_t i = 0; i < static_cast<std::size_t>(received); ++i) {
        msghdr& header = messages[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                std::uint32_t dropped = 0;
                std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                fDrops = std::max<std::uint64_t>(fDrops, dropped);
            }
        fReceived[i] = {std::span<const std::uint8_t>((*fRoom)[i].data(), messages[i].msg_len),
                        ntohl(senders[i].sin_addr.s_addr), ntohs(senders[i].sin_port),
                        (header.msg_flags & MSG_TRUNC) != 0};
    }
    return std::span<const TReceivedDatagram>(fReceived).first(static_cast<std::size_t>(received));
}

std::uint64_t TGroupReceiver::Drops()
{
    // The system's own count covers datagrams dropped after the last one read.
    std::array<std::uint32_t, SK_MEMINFO_VARS> memory{};
    socklen_t length = sizeof memory;
    if (::getsockopt(fFd, SOL_SOCKET, SO_MEMINFO, memory.data(), &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof(std::uint32_t))
        fDrops = std::max<std::uint64_t>(fDrops, memory[SK_MEMINFO_DROPS]);
    return fDrops;
}
