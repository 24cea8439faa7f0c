#include "transport/artnet_sender.h"

#include "transport/frame_config.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
constexpr QLatin1StringView kProtocol("Art-Net");

// What the nodes that listen to each of `portAddresses` are: every node of `nodes` whose outputs list it, each
// address once. Only unicast addresses are sent to: a reply that claims to come from a broadcast or multicast
// address would have frames go where no one asked for them.
std::vector<std::vector<TUdpTarget>> listenersOf(const std::vector<std::uint16_t>& portAddresses,
                                                 std::span<const TArtnetNodeReply> nodes)
{
    std::vector<std::vector<std::uint32_t>> addresses(portAddresses.size());
    for (const TArtnetNodeReply& node : nodes) {
        for (const std::uint16_t output : node.Outputs) {
            const auto at = std::find(portAddresses.begin(), portAddresses.end(), output);
            if (at != portAddresses.end())
                addresses[static_cast<std::size_t>(at - portAddresses.begin())].push_back(node.Address);
        }
    }
    std::vector<std::vector<TUdpTarget>> listeners(portAddresses.size());
    std::vector<std::pair<std::uint32_t, bool>> checked;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::vector<std::uint32_t>& listening = addresses[i];
        std::sort(listening.begin(), listening.end());
        listening.erase(std::unique(listening.begin(), listening.end()), listening.end());
        for (const std::uint32_t address : listening) {
            auto known = std::find_if(checked.begin(), checked.end(),
                                      [address](const auto& entry) { return entry.first == address; });
            if (known == checked.end())
                known = checked.insert(checked.end(), {address, classifyIPv4(address).Kind == TAddressKind::akUnicast});
            if (!known->second)
                continue;
            TUdpTarget target;
            target.Address = address;
            target.Valid = true;
            target.Text = formatIPv4(address);
            listeners[i].push_back(std::move(target));
        }
    }
    return listeners;
}

// Broadcast and the listening nodes both need the adapter's network: what the target panel shows and why nothing
// is sent while the adapter is not chosen, or not up.
void withoutAdapter(TUdpTarget* host, const QString& adapter, const QString& mode, const QString& noAdapter,
                    const QString& adapterDown)
{
    host->Text = adapter.isEmpty() ? QStringLiteral("%1, no adapter chosen").arg(mode)
                                   : QStringLiteral("%1 by %2").arg(mode, adapter);
    host->Problem = adapter.isEmpty() ? noAdapter : adapterDown.arg(adapter);
}
} // namespace

TArtnetConfig TArtnetSender::Configure(const TSettings& settings, std::span<const TArtnetNodeReply> nodes) const
{
    TArtnetConfig config;
    config.Destination = settings.ArtnetDestination;
    config.Adapter = settings.ArtnetInterface;
    std::uint32_t adapterBroadcast = 0;
    const bool adapterUp = interfaceBroadcast(settings.ArtnetInterface, &adapterBroadcast);
    switch (config.Destination) {
    case TArtnetDestination::adUnicast:
        // The limited broadcast would leave by every adapter of the machine: a network is reached by Broadcast and its
        // adapter.
        config.Host = unicastTarget(settings.ArtnetAddress,
                                    {kProtocol, QStringLiteral("choose Broadcast and an adapter instead"), {}});
        break;
    case TArtnetDestination::adBroadcast:
        if (adapterUp) {
            config.Host.Valid = true;
            config.Host.Address = adapterBroadcast;
            config.Host.Text = formatIPv4(adapterBroadcast);
        } else {
            withoutAdapter(&config.Host, settings.ArtnetInterface, QStringLiteral("broadcast"),
                           QStringLiteral("Art-Net broadcast has no network adapter to leave by"),
                           QStringLiteral("Art-Net cannot be broadcast by network adapter %1: it is gone, switched off "
                                          "or without an IPv4 network"));
        }
        break;
    case TArtnetDestination::adListeningNodes:
        // The nodes are found on the adapter's network; each gets its Port-Addresses at its own address, so Host
        // itself is never sent to.
        if (adapterUp) {
            config.Host.Valid = true;
            config.Host.Text = QStringLiteral("listeners by %1").arg(settings.ArtnetInterface);
        } else {
            withoutAdapter(&config.Host, settings.ArtnetInterface, QStringLiteral("listeners"),
                           QStringLiteral("Art-Net nodes that listen have no network adapter to be looked for by"),
                           QStringLiteral("Art-Net nodes that listen cannot be reached by network adapter %1: it is "
                                          "gone, switched off or without an IPv4 network"));
        }
        break;
    }
    config.Port = fPort;
    const int firstPortAddress = std::clamp<int>(settings.ArtnetPortStart, 0, artnet::kMaxPortAddress);
    const int lastPortAddress = std::min({settings.ArtnetPortEnd, firstPortAddress + artnet::kMaxUniverses - 1,
                                          static_cast<int>(artnet::kMaxPortAddress)});
    for (int portAddress = firstPortAddress; portAddress <= lastPortAddress; ++portAddress)
        config.PortAddresses.push_back(static_cast<std::uint16_t>(portAddress));
    // Worked out in every mode, so the operator sees which Port-Addresses the nodes found output before choosing
    // to send to them alone; only the nodes that listen are sent by it.
    config.Listeners = listenersOf(config.PortAddresses, nodes);
    config.Sync = settings.E131Sync;
    if (config.Destination == TArtnetDestination::adBroadcast) {
        config.SyncHost = config.Host;
    } else if (adapterUp) {
        config.SyncHost.Valid = true;
        config.SyncHost.Address = adapterBroadcast;
        config.SyncHost.Text = formatIPv4(adapterBroadcast);
    }
    return config;
}

TRefusal TArtnetSender::Refusal(const TFrameConfig& frameConfig) const
{
    const TArtnetConfig& config = frameConfig.Artnet;
    if (config.Host.Valid)
        return {};
    switch (config.Destination) {
    case TArtnetDestination::adUnicast:
        return {TRefusal::TSetting::rsAddress,
                QStringLiteral("The Art-Net node's address must be set in the settings window; %1.")
                    .arg(config.Host.Reason)};
    case TArtnetDestination::adBroadcast:
        if (config.Adapter.isEmpty()) {
            return {TRefusal::TSetting::rsAdapter,
                    QStringLiteral("Choose the network adapter whose network Art-Net is broadcast to in the settings "
                                   "window.")};
        }
        return {TRefusal::TSetting::rsAdapter,
                QStringLiteral("The network adapter \"%1\" chosen for Art-Net broadcast is not available (it is "
                               "gone, switched off or without an IPv4 network); choose another in the settings "
                               "window.")
                    .arg(config.Adapter)};
    case TArtnetDestination::adListeningNodes:
        break;
    }
    if (config.Adapter.isEmpty()) {
        return {TRefusal::TSetting::rsAdapter,
                QStringLiteral("Choose the network adapter whose network the Art-Net nodes that listen are looked "
                               "for on in the settings window.")};
    }
    return {TRefusal::TSetting::rsAdapter,
            QStringLiteral("The network adapter \"%1\" chosen for the Art-Net nodes that listen is not available (it "
                           "is gone, switched off or without an IPv4 network); choose another in the settings window.")
                .arg(config.Adapter)};
}

bool TArtnetSender::Open(const TFrameConfig&, QString* error)
{
    fBroadcast = false;
    return fSocket.Open(error);
}

void TArtnetSender::Close()
{
    fSocket.Close();
}

std::uint8_t TArtnetSender::advance()
{
    const std::uint8_t current = Sequence();
    const std::uint8_t next = current == 255 ? 1 : static_cast<std::uint8_t>(current + 1);
    fSequence.store(next, std::memory_order_relaxed);
    return next;
}

TFrameResult TArtnetSender::SendFrame(const std::shared_ptr<const TFrameConfig>& shared, const TDMXArray& frame,
                                      TSendPass& pass)
{
    const TFrameConfig& frameConfig = *shared;
    const TArtnetConfig& config = frameConfig.Artnet;
    const bool listening = config.Destination == TArtnetDestination::adListeningNodes;
    TFrameResult result;
    if (listening && !config.Host.Valid) {
        pass.Fail(config.Host.Problem);
        return result;
    }
    // Where no node listens nothing goes, and a frame that reaches no one takes no number and is not counted.
    if (listening && !config.PortAddresses.empty() &&
        std::all_of(config.Listeners.begin(), config.Listeners.end(), [](const auto& nodes) { return nodes.empty(); }))
        return result;
    // Broadcast is allowed only while a destination is a network's broadcast address: ArtDmx in broadcast mode, the
    // ArtSync in any. A unicast destination is never a broadcast address: its rules refuse one.
    const bool broadcast =
        config.Destination == TArtnetDestination::adBroadcast || (config.Sync && config.SyncHost.Valid);
    if (broadcast != fBroadcast) {
        if (const int err = fSocket.SetBroadcast(broadcast); err == 0)
            fBroadcast = broadcast;
        else
            pass.Fail(QStringLiteral("Art-Net cannot be broadcast: %1").arg(socketErrorText(err)));
    }
    const std::uint8_t sequence = advance();
    // The ArtDmx datagrams leave together, as few sends as the system allows; to a node, as one where it can. Each
    // Port-Address's packet is built once, whatever number of nodes listen to it.
    std::array<TOutgoing, artnet::kMaxUniverses> outgoing{};
    std::array<int, artnet::kMaxUniverses> results{};
    std::size_t count = 0;
    std::size_t built = 0;
    int sent = 0;
    const bool oneHost = config.Destination == TArtnetDestination::adUnicast;
    const auto flush = [&] {
        if (count > 0)
            sent += pass.SendBatch(fSocket, std::span(outgoing).first(count), std::span(results).first(count), oneHost,
                                   kProtocol);
        count = 0;
    };
    for (std::size_t i = 0; i < config.PortAddresses.size(); ++i) {
        const std::span<const TUdpTarget> targets =
            listening ? std::span<const TUdpTarget>(config.Listeners[i]) : std::span(&config.Host, 1);
        if (targets.empty())
            continue;
        // Configure keeps to the limit; a longer list still goes, in as many batches as it takes.
        if (built == fPackets.size()) {
            flush();
            built = 0;
        }
        std::array<std::uint8_t, artnet::kMaxDmxPacketSize>& packet = fPackets[built++];
        const std::size_t size = buildArtDmx(sequence, config.PortAddresses[i], frame, frameConfig.FrameLength, packet);
        for (const TUdpTarget& target : targets) {
            if (count == outgoing.size())
                flush();
            outgoing[count++] = {&target, config.Port, std::span(packet).first(size)};
        }
    }
    flush();
    // Nodes that synchronize show the frame's universes together when this arrives. Sent to a node alone it would
    // hold that node's outputs while the others run free; without an adapter the settings window says so.
    if (config.Sync && config.SyncHost.Valid && sent > 0) {
        std::array<std::uint8_t, artnet::kSyncPacketSize> sync{};
        buildArtSync(sync);
        pass.Send(fSocket, config.SyncHost, config.Port, sync, kProtocol);
    }
    // An empty range still counts as a frame; a frame whose every datagram failed does not.
    result.Counted = config.PortAddresses.empty() || sent > 0;
    result.Sequence = sequence;
    return result;
}
