#include "engine/artnet_discovery.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Room for the whole of any reply a node sends today (239 bytes); anything longer is cut by the kernel and
// read up to the fields we need.
constexpr std::size_t kReceiveBufferSize = 1024;

std::pair<std::uint32_t, std::uint8_t> identity(const TArtnetNode& node)
{
    return {node.Address, node.BindIndex};
}
} // namespace

TArtnetDiscovery::TArtnetDiscovery(QObject* parent)
    : QObject(parent)
{
    fPollTimer.setInterval(kDefaultPollInterval);
    // A poll that cannot go out now (the adapter is down) is tried again next time; meanwhile the nodes drop off
    // the list as silent ones do.
    connect(&fPollTimer, &QTimer::timeout, this, [this] { poll(); });
}

TArtnetDiscovery::~TArtnetDiscovery()
{
    Stop();
}

void TArtnetDiscovery::SetTarget(std::uint32_t pollAddress, std::uint16_t nodePort)
{
    fPollAddress = pollAddress;
    fNodePort = nodePort;
}

void TArtnetDiscovery::SetListenPort(std::uint16_t port)
{
    fListenPort = port;
}

void TArtnetDiscovery::SetPollInterval(std::chrono::milliseconds interval)
{
    fPollTimer.setInterval(interval);
}

bool TArtnetDiscovery::Start(QString* error)
{
    Stop();
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (fPollAddress == 0)
        return fail(QStringLiteral("No address to poll for Art-Net nodes has been chosen."));

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(qt_error_string(errno));
    // Other controllers on this machine listen on the same port; polls to a broadcast address need leave.
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(fListenPort);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(qt_error_string(err));
    }
    fFd = fd;
    fNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(fNotifier.get(), &QSocketNotifier::activated, this, &TArtnetDiscovery::readReplies);

    if (const int err = poll(); err != 0) {
        Stop();
        return fail(qt_error_string(err));
    }
    fPollTimer.start();
    return true;
}

void TArtnetDiscovery::Stop()
{
    fPollTimer.stop();
    fNotifier.reset();
    if (fFd >= 0) {
        ::close(fFd);
        fFd = -1;
    }
}

void TArtnetDiscovery::Clear()
{
    if (fNodes.empty())
        return;
    fNodes.clear();
    fUnanswered.clear();
    Q_EMIT NodesChanged();
}

int TArtnetDiscovery::poll()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < fNodes.size(); ++i) {
        if (fUnanswered[i] >= kMissedPolls)
            continue;
        if (kept != i) {
            fNodes[kept] = std::move(fNodes[i]);
            fUnanswered[kept] = fUnanswered[i];
        }
        ++fUnanswered[kept];
        ++kept;
    }
    if (kept != fNodes.size()) {
        fNodes.resize(kept);
        fUnanswered.resize(kept);
        Q_EMIT NodesChanged();
    }

    std::array<std::uint8_t, artnet::kPollPacketSize> packet{};
    const std::size_t length = buildArtPoll(packet);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(fPollAddress);
    to.sin_port = htons(fNodePort);
    const ssize_t sent =
        ::sendto(fFd, packet.data(), length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent < 0 ? errno : 0;
}

void TArtnetDiscovery::readReplies()
{
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    bool changed = false;
    // More than this waits for the next wake-up: the notifier fires again while datagrams remain.
    for (int n = 0; n < kMaxReadsPerWakeup; ++n) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size =
            ::recvfrom(fFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0)
            break;
        TArtnetNode node;
        if (parseArtPollReply(buffer.data(), static_cast<std::size_t>(size), ntohl(from.sin_addr.s_addr), &node))
            changed = take(std::move(node)) || changed;
    }
    if (changed)
        Q_EMIT NodesChanged();
}

bool TArtnetDiscovery::take(TArtnetNode&& node)
{
    const auto at = std::lower_bound(fNodes.begin(), fNodes.end(), identity(node),
                                     [](const TArtnetNode& listed, const auto& key) { return identity(listed) < key; });
    const auto index = at - fNodes.begin();
    if (at != fNodes.end() && identity(*at) == identity(node)) {
        fUnanswered[static_cast<std::size_t>(index)] = 0;
        if (*at == node)
            return false;
        *at = std::move(node);
        return true;
    }
    if (fNodes.size() >= static_cast<std::size_t>(kMaxNodes))
        return false;
    fNodes.insert(at, std::move(node));
    fUnanswered.insert(fUnanswered.begin() + index, 0);
    return true;
}
