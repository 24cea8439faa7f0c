#include "engine/e131_monitor.h"

#include "transport/acn_reader.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <variant>

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Room for the largest packet read (a full discovery page, 1144 bytes); a longer datagram arrives cut short
// and is counted as malformed.
constexpr std::size_t kDatagramRoom = 1280;
static_assert(kDatagramRoom >= e131::kMaxDiscoveryPacketSize);
// Batches read before the thread looks at the time again, so a flood cannot hold up snapshots and timeouts.
constexpr int kBatchesPerWake = 16;

int membership(int fd, int option, std::uint16_t universe, std::uint32_t interfaceIndex)
{
    ip_mreqn request{};
    request.imr_multiaddr.s_addr = htonl(e131::multicastGroup(universe));
    request.imr_ifindex = static_cast<int>(interfaceIndex);
    return ::setsockopt(fd, IPPROTO_IP, option, &request, sizeof request) == 0 ? 0 : errno;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}
} // namespace

TE131Monitor::TE131Monitor(TMonitorEvents* events, TMonitorLimits limits)
    : fEvents(events)
    , fLimits(limits)
{
}

TE131Monitor::~TE131Monitor()
{
    Stop();
}

std::vector<std::uint16_t> TE131Monitor::watchable(std::vector<std::uint16_t> universes)
{
    std::erase_if(universes, [](std::uint16_t u) { return !e131::isUniverse(u); });
    std::sort(universes.begin(), universes.end());
    universes.erase(std::unique(universes.begin(), universes.end()), universes.end());
    if (universes.size() > static_cast<std::size_t>(kMaxWatched))
        universes.resize(static_cast<std::size_t>(kMaxWatched));
    return universes;
}

bool TE131Monitor::Start(const TE131MonitorConfig& config, QString* error)
{
    Stop();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setError(error, qt_error_string(errno));
        return false;
    }
    const int on = 1;
    const int off = 0;
    const int buffer = kReceiveBuffer;
    // Only the groups this socket joins, not those other sockets of the machine joined on the same port; the
    // count of datagrams dropped for want of buffer with every datagram; and room for bursts. No SO_REUSEADDR:
    // the port is ours alone or not at all, so no other program's unicast is ever taken from it.
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(config.Port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int err = errno;
        ::close(fd);
        setError(error, err == EADDRINUSE
                            ? QStringLiteral("Another program on this computer receives UDP port %1.").arg(config.Port)
                            : qt_error_string(err));
        return false;
    }
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    int granted = 0;
    length = sizeof granted;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        setError(error, qt_error_string(errno));
        ::close(fd);
        return false;
    }

    fFd = fd;
    fWakeFd = wake;
    fBoundPort = ntohs(local.sin_port);
    fReceiveBufferSize = granted;
    fDatagrams.store(0, std::memory_order_relaxed);
    fTable = std::make_unique<TMonitorTable>(fLimits);
    if (config.OwnCID)
        fTable->SetOwnCID(*config.OwnCID);
    fInterface = config.Interface;
    fWatched = watchable(config.Universes);
    fTable->SetWatched(TMonitorProtocol::E131, fWatched);
    fJoined.clear();
    fJoinProblem.clear();
    fMalformed = 0;
    fSocketDrops = 0;
    fStop = false;
    fPendingUniverses.reset();
    // Joined before the thread starts, so that whatever is sent once Start returns is heard.
    updateGroups();
    publish(TMonitorClock::now(), false);
    fThread = std::thread([this] { run(); });
    return true;
}

void TE131Monitor::Stop()
{
    if (!fThread.joinable())
        return;
    {
        std::lock_guard lock(fLock);
        fStop = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fWakeFd, &one, sizeof one);
    fThread.join();
    // Closing the socket leaves its groups.
    ::close(fFd);
    ::close(fWakeFd);
    fFd = -1;
    fWakeFd = -1;
    fBoundPort = 0;
    fReceiveBufferSize = 0;
    fTable.reset();
    fJoined.clear();
}

void TE131Monitor::SetUniverses(std::vector<std::uint16_t> universes)
{
    if (!fThread.joinable())
        return;
    {
        std::lock_guard lock(fLock);
        fPendingUniverses = std::move(universes);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fWakeFd, &one, sizeof one);
}

std::shared_ptr<const TMonitorSnapshot> TE131Monitor::Snapshot() const
{
    std::lock_guard lock(fLock);
    return fSnapshot;
}

std::chrono::nanoseconds TE131Monitor::ThreadCpuTime()
{
    clockid_t clock{};
    timespec used{};
    if (!fThread.joinable() || ::pthread_getcpuclockid(fThread.native_handle(), &clock) != 0 ||
        ::clock_gettime(clock, &used) != 0)
        return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

void TE131Monitor::updateGroups()
{
    std::vector<std::uint16_t> wanted = fWatched;
    wanted.push_back(e131::kDiscoveryUniverse);
    int syncGroups = 0;
    for (const std::uint16_t sync : fTable->NamedSyncAddresses())
        if (!std::binary_search(fWatched.begin(), fWatched.end(), sync) && syncGroups < kMaxSyncGroups) {
            wanted.push_back(sync);
            ++syncGroups;
        }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted == fJoined)
        return;

    for (const std::uint16_t universe : fJoined)
        if (!std::binary_search(wanted.begin(), wanted.end(), universe))
            membership(fFd, IP_DROP_MEMBERSHIP, universe, fInterface);
    std::vector<std::uint16_t> joined;
    QStringList refused;
    int lastError = 0;
    for (const std::uint16_t universe : wanted) {
        if (std::binary_search(fJoined.begin(), fJoined.end(), universe)) {
            joined.push_back(universe);
            continue;
        }
        if (const int err = membership(fFd, IP_ADD_MEMBERSHIP, universe, fInterface); err != 0) {
            refused << QString::number(universe);
            lastError = err;
        } else {
            joined.push_back(universe);
        }
    }
    fJoined = std::move(joined);
    fJoinProblem = refused.isEmpty() ? QString()
                                     : QStringLiteral("Universes %1 cannot be received by multicast: %2")
                                           .arg(refused.join(QStringLiteral(", ")), qt_error_string(lastError));
    fDirty = true;
}

void TE131Monitor::run()
{
    TMonitorTime lastPublish = TMonitorClock::now();
    TMonitorTime nextExpire = lastPublish + kExpireInterval;
    for (;;) {
        const TMonitorTime before = TMonitorClock::now();
        // Asleep until a datagram or a command comes, or until something shown is due to change.
        int timeout = -1;
        if (fDirty)
            timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                           std::max(lastPublish + kSnapshotInterval - before, TMonitorTime::duration{}))
                                           .count());
        else if (fTable->AnyActive())
            timeout = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(std::max(nextExpire - before, TMonitorTime::duration{}))
                    .count());
        std::array<pollfd, 2> fds{{{fFd, POLLIN, 0}, {fWakeFd, POLLIN, 0}}};
        ::poll(fds.data(), fds.size(), timeout);

        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(fWakeFd, &count, sizeof count);
            std::optional<std::vector<std::uint16_t>> universes;
            {
                std::lock_guard lock(fLock);
                if (fStop)
                    return;
                universes.swap(fPendingUniverses);
            }
            if (universes) {
                fWatched = watchable(std::move(*universes));
                fTable->SetWatched(TMonitorProtocol::E131, fWatched);
                updateGroups();
            }
        }
        TMonitorTime now = TMonitorClock::now();
        if (fds[0].revents & POLLIN)
            fDirty = drain(now) || fDirty;
        if (now >= nextExpire) {
            fDirty = fTable->Expire(now) || fDirty;
            nextExpire = now + kExpireInterval;
            updateGroups();
        }
        if (fDirty && now - lastPublish >= kSnapshotInterval) {
            publish(now, true);
            lastPublish = now;
        }
    }
}

bool TE131Monitor::drain(TMonitorTime& now)
{
    static constexpr std::size_t kControlRoom = CMSG_SPACE(sizeof(std::uint32_t));
    std::array<std::array<std::uint8_t, kDatagramRoom>, kBatch> buffers;
    std::array<sockaddr_in, kBatch> senders;
    std::array<std::array<std::uint8_t, kControlRoom>, kBatch> controls;
    std::array<iovec, kBatch> vectors;
    std::array<mmsghdr, kBatch> messages;
    bool read = false;
    for (int round = 0; round < kBatchesPerWake; ++round) {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            vectors[i] = {buffers[i].data(), buffers[i].size()};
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
            break;
        read = true;
        now = TMonitorClock::now();
        for (std::size_t i = 0; i < static_cast<std::size_t>(received); ++i) {
            msghdr& header = messages[i].msg_hdr;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    std::uint32_t dropped = 0;
                    std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                    fSocketDrops = std::max<std::uint64_t>(fSocketDrops, dropped);
                }
            if (header.msg_flags & MSG_TRUNC) {
                ++fMalformed;
                continue;
            }
            take(buffers[i].data(), messages[i].msg_len, ntohl(senders[i].sin_addr.s_addr), ntohs(senders[i].sin_port),
                 now);
        }
        fDatagrams.fetch_add(static_cast<std::uint64_t>(received), std::memory_order_relaxed);
        if (received < kBatch)
            break;
    }
    return read;
}

void TE131Monitor::take(const std::uint8_t* data, std::size_t size, std::uint32_t address, std::uint16_t port,
                        TMonitorTime now)
{
    TE131Packet packet;
    if (readE131({data, size}, &packet) != TE131Error::None) {
        ++fMalformed;
        return;
    }
    const TEndpoint from{address, port};
    if (const auto* dataPacket = std::get_if<TE131DataPacket>(&packet))
        fTable->TakeE131Data(now, from, *dataPacket);
    else if (const auto* sync = std::get_if<TE131SyncPacket>(&packet))
        fTable->TakeE131Sync(now, from, *sync);
    else if (const auto* page = std::get_if<TE131DiscoveryPage>(&packet))
        fTable->TakeE131Discovery(now, from, *page);
}

void TE131Monitor::publish(TMonitorTime now, bool notify)
{
    // The system's own count covers datagrams dropped after the last one read.
    std::array<std::uint32_t, SK_MEMINFO_VARS> memory{};
    socklen_t length = sizeof memory;
    if (::getsockopt(fFd, SOL_SOCKET, SO_MEMINFO, memory.data(), &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof(std::uint32_t))
        fSocketDrops = std::max<std::uint64_t>(fSocketDrops, memory[SK_MEMINFO_DROPS]);

    auto snapshot = std::make_shared<TMonitorSnapshot>();
    snapshot->Taken = now;
    snapshot->Universes = fTable->Universes();
    snapshot->Discovered = fTable->Discovered();
    snapshot->Datagrams = fDatagrams.load(std::memory_order_relaxed);
    snapshot->Malformed = fMalformed;
    snapshot->Refused = fTable->Refused();
    snapshot->SocketDrops = fSocketDrops;
    snapshot->Joined = fJoined;
    snapshot->JoinProblem = fJoinProblem;
    {
        std::lock_guard lock(fLock);
        fSnapshot = std::move(snapshot);
    }
    fDirty = false;
    if (notify && fEvents)
        fEvents->OnMonitorSnapshot();
}
