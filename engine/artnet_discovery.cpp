#include "engine/artnet_discovery.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {
std::pair<std::uint32_t, std::uint8_t> identity(const TArtnetNode& node)
{
    return {node.Address, node.BindIndex};
}
} // namespace

TArtnetDiscovery::TArtnetDiscovery(TArtnetPort& port, QObject* parent)
    : QObject(parent)
    , fPort(port)
{
    fPollTimer.setInterval(kDefaultPollInterval);
    // A poll that cannot go out now (the adapter is down) is tried again next time; meanwhile the nodes drop off
    // the list as silent ones do.
    connect(&fPollTimer, &QTimer::timeout, this, [this] { poll(); });
    // Queued through a lock of ours, as the data module's effects are, so that ThreadSanitizer sees the hand-over.
    fTakeReplies = staticMetaObject.method(staticMetaObject.indexOfSlot("takeReplies()"));
    Q_ASSERT(fTakeReplies.isValid());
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

void TArtnetDiscovery::SetTargetedRange(bool targeted, std::uint16_t bottom, std::uint16_t top)
{
    fTargeted = targeted;
    fTargetBottom = bottom;
    fTargetTop = top;
}

void TArtnetDiscovery::SetPollInterval(std::chrono::milliseconds interval)
{
    fPollTimer.setInterval(interval);
}

bool TArtnetDiscovery::Start(QString* error)
{
    Stop();
    if (fPollAddress == 0) {
        if (error)
            *error = QStringLiteral("No address to poll for Art-Net nodes has been chosen.");
        return false;
    }
    if (!fPort.Subscribe(artnet::kOpPollReply, this, error))
        return false;
    fActive = true;
    if (const int err = poll(); err != 0) {
        Stop();
        if (error)
            *error = socketErrorText(err);
        return false;
    }
    fPollTimer.start();
    Q_EMIT ActiveChanged();
    return true;
}

void TArtnetDiscovery::Stop()
{
    fPollTimer.stop();
    if (!fActive)
        return;
    fActive = false;
    fPort.Unsubscribe(this);
    {
        // Replies still on their way belong to the polls of a search that is over.
        std::lock_guard lock(fWaitingLock);
        fWaiting.clear();
    }
    Q_EMIT ActiveChanged();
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

    std::array<std::uint8_t, artnet::kTargetedPollPacketSize> packet{};
    const std::size_t length = fTargeted ? buildTargetedArtPoll(fTargetBottom, fTargetTop, packet)
                                         : buildArtPoll(std::span(packet).first<artnet::kPollPacketSize>());
    return fPort.SendTo(fPollAddress, fNodePort, std::span(packet).first(length));
}

void TArtnetDiscovery::OnDatagram(std::span<const std::uint8_t> datagram, std::uint32_t from)
{
    TArtnetNode node;
    if (!parseArtPollReply(datagram.data(), datagram.size(), from, &node))
        return;
    bool wake = false;
    {
        std::lock_guard lock(fWaitingLock);
        if (fWaiting.size() >= static_cast<std::size_t>(kMaxWaitingReplies))
            return;
        wake = fWaiting.empty();
        fWaiting.push_back(std::move(node));
    }
    // One wake-up for everything that came before the UI thread gets to it.
    if (wake)
        fTakeReplies.invoke(this, Qt::QueuedConnection);
}

void TArtnetDiscovery::takeReplies()
{
    std::vector<TArtnetNode> replies;
    {
        std::lock_guard lock(fWaitingLock);
        replies.swap(fWaiting);
    }
    bool changed = false;
    for (TArtnetNode& node : replies)
        changed = take(std::move(node)) || changed;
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
