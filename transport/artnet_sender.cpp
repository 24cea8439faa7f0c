#include "transport/artnet_sender.h"

#include "transport/frame_config.h"

#include <algorithm>

namespace {
constexpr QLatin1StringView kProtocol("Art-Net");
} // namespace

TArtnetConfig TArtnetSender::Configure(const TSettings& settings) const
{
    TArtnetConfig config;
    config.Broadcast = settings.ArtnetBroadcast;
    config.Adapter = settings.ArtnetInterface;
    if (!config.Broadcast) {
        // The limited broadcast would leave by every adapter of the machine: a network is reached by Broadcast and its
        // adapter.
        config.Host = unicastTarget(settings.ArtnetAddress,
                                    {kProtocol, QStringLiteral("choose Broadcast and an adapter instead"), {}});
    } else if (interfaceBroadcast(settings.ArtnetInterface, &config.Host.Address)) {
        config.Host.Valid = true;
        config.Host.Text = formatIPv4(config.Host.Address);
    } else {
        config.Host.Text = settings.ArtnetInterface.isEmpty()
                               ? QStringLiteral("broadcast, no adapter chosen")
                               : QStringLiteral("broadcast by %1").arg(settings.ArtnetInterface);
        config.Host.Problem =
            settings.ArtnetInterface.isEmpty()
                ? QStringLiteral("Art-Net broadcast has no network adapter to leave by")
                : QStringLiteral("Art-Net cannot be broadcast by network adapter %1: it is gone, switched off or "
                                 "without an IPv4 network")
                      .arg(settings.ArtnetInterface);
    }
    config.Port = fPort;
    const int firstPortAddress = std::clamp<int>(settings.ArtnetPortStart, 0, artnet::kMaxPortAddress);
    const int lastPortAddress = std::min({settings.ArtnetPortEnd, firstPortAddress + artnet::kMaxUniverses - 1,
                                          static_cast<int>(artnet::kMaxPortAddress)});
    for (int portAddress = firstPortAddress; portAddress <= lastPortAddress; ++portAddress)
        config.PortAddresses.push_back(static_cast<std::uint16_t>(portAddress));
    config.Sync = settings.E131Sync;
    if (config.Broadcast) {
        config.SyncHost = config.Host;
    } else if (interfaceBroadcast(settings.ArtnetInterface, &config.SyncHost.Address)) {
        config.SyncHost.Valid = true;
        config.SyncHost.Text = formatIPv4(config.SyncHost.Address);
    }
    return config;
}

TRefusal TArtnetSender::Refusal(const TFrameConfig& frameConfig) const
{
    const TArtnetConfig& config = frameConfig.Artnet;
    if (config.Host.Valid)
        return {};
    if (!config.Broadcast) {
        return {TRefusal::TSetting::rsAddress,
                QStringLiteral("The Art-Net node's address must be set in the settings window; %1.")
                    .arg(config.Host.Reason)};
    }
    if (config.Adapter.isEmpty()) {
        return {TRefusal::TSetting::rsAdapter,
                QStringLiteral("Choose the network adapter whose network Art-Net is broadcast to in the settings "
                               "window.")};
    }
    return {TRefusal::TSetting::rsAdapter,
            QStringLiteral("The network adapter \"%1\" chosen for Art-Net broadcast is not available (it is gone, "
                           "switched off or without an IPv4 network); choose another in the settings window.")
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
    // Broadcast is allowed only while a destination is a network's broadcast address: ArtDmx in broadcast mode, the
    // ArtSync in either. A unicast destination is never a broadcast address: its rules refuse one.
    const bool broadcast = config.Broadcast || (config.Sync && config.SyncHost.Valid);
    if (broadcast != fBroadcast) {
        if (const int err = fSocket.SetBroadcast(broadcast); err == 0)
            fBroadcast = broadcast;
        else
            pass.Fail(QStringLiteral("Art-Net cannot be broadcast: %1").arg(qt_error_string(err)));
    }
    const std::uint8_t sequence = advance();
    // The ArtDmx datagrams leave together, as few sends as the system allows; to a node, as one where it can.
    std::array<TOutgoing, artnet::kMaxUniverses> outgoing{};
    std::array<int, artnet::kMaxUniverses> results{};
    std::size_t count = 0;
    int sent = 0;
    for (std::size_t i = 0; i < config.PortAddresses.size(); ++i) {
        const std::size_t size =
            buildArtDmx(sequence, config.PortAddresses[i], frame, frameConfig.FrameLength, fPackets[count]);
        outgoing[count] = {&config.Host, config.Port, std::span(fPackets[count]).first(size)};
        // Configure keeps to the limit; a longer list still goes, in as many batches as it takes.
        if (++count == outgoing.size() || i + 1 == config.PortAddresses.size()) {
            sent += pass.SendBatch(fSocket, std::span(outgoing).first(count), std::span(results).first(count),
                                   !config.Broadcast, kProtocol);
            count = 0;
        }
    }
    // Nodes that synchronize show the frame's universes together when this arrives. Sent to a node alone it would
    // hold that node's outputs while the others run free; without an adapter the settings window says so.
    if (config.Sync && config.SyncHost.Valid && sent > 0) {
        std::array<std::uint8_t, artnet::kSyncPacketSize> sync{};
        buildArtSync(sync);
        pass.Send(fSocket, config.SyncHost, config.Port, sync, kProtocol);
    }
    TFrameResult result;
    // An empty range still counts as a frame; a frame whose every datagram failed does not.
    result.Counted = config.PortAddresses.empty() || sent > 0;
    result.Sequence = sequence;
    return result;
}
