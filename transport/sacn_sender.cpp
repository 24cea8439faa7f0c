#include "transport/sacn_sender.h"

#include "transport/frame_config.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {
constexpr QLatin1StringView kProtocol("E1.31");
constexpr std::uint32_t kMulticastPrefix = 0xE; // 224.0.0.0/4
// A multicast adapter that went away is looked up again no more often than this.
constexpr std::chrono::seconds kInterfaceLookupPause{1};

bool isMulticast(const TUdpTarget& host)
{
    return host.Address >> 28 == kMulticastPrefix;
}

// Where a packet for `universe` goes: its multicast group, or the unicast address.
TUdpTarget universeTarget(const TSettings& settings, std::uint16_t universe, const TUdpTarget& unicast)
{
    if (!settings.E131Multicast)
        return unicast;
    TUdpTarget target;
    target.Text = settings.IPHost(universe);
    target.Address = e131::multicastGroup(universe);
    target.Valid = true;
    return target;
}
} // namespace

TSACNSender::TSACNSender(const QString& sourceName)
    : fSourceName(sourceNameBytes(sourceName))
{
}

TSACNConfig TSACNSender::Configure(const TSettings& settings, const TUniverseList& outputs) const
{
    TSACNConfig config;
    config.Port = static_cast<std::uint16_t>(settings.E131Port & 0xFFFF);
    // An identifier that does not parse goes out as the nil CID; the main window replaces such a text at start.
    config.Source.CID = cidFromUuid(QUuid::fromString(settings.E131GUID));
    config.Source.Priority = std::min(settings.E131Priority, e131::kMaxPriority);
    config.Source.StartCode = settings.StartCode;
    config.Source.Name = fSourceName;

    config.Multicast = settings.E131Multicast;
    // Unicast reaches one receiver; multicast is what reaches many.
    const QString useMulticast = QStringLiteral("choose Multicast instead");
    config.Unicast = unicastTarget(settings.E131Address, {kProtocol, useMulticast, useMulticast});
    for (int i = 0; i < outputs.Count(); ++i) {
        const TUniverse& entry = outputs.Items(i);
        // A universe listed twice is sent once a frame: two packets with one sequence number would be one too many.
        if (!entry.Active() ||
            std::any_of(config.Universes.begin(), config.Universes.end(),
                        [&](const TSACNConfig::Universe& listed) { return listed.No == entry.No(); }))
            continue;
        config.Universes.push_back({entry.No(), universeTarget(settings, entry.No(), config.Unicast)});
        config.DiscoveryUniverses.push_back(entry.No());
    }
    // A hand-edited number never reaches the wire as it stands.
    if (settings.E131Sync) {
        const auto sync =
            static_cast<std::uint16_t>(std::clamp<std::int32_t>(settings.E131SyncUniverse, 1, TUniverse::kMaxNo));
        config.Source.SyncAddress = sync;
        config.SyncHost = universeTarget(settings, sync, config.Unicast);
        config.DiscoveryUniverses.push_back(sync);
    }
    std::vector<std::uint16_t>& listed = config.DiscoveryUniverses;
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    config.DiscoveryHost = universeTarget(settings, e131::kDiscoveryUniverse, config.Unicast);
    // An adapter that is gone leaves multicast to the system's choice; the main window says so.
    config.MulticastInterfaceName = settings.E131Interface;
    config.MulticastInterface = interfaceIndex(settings.E131Interface);
    config.MulticastTtl = std::clamp(settings.E131TTL, 1, kMaxMulticastTtl);
    return config;
}

TRefusal TSACNSender::Refusal(const TFrameConfig& frameConfig) const
{
    const TSACNConfig& config = frameConfig.E131;
    if (config.Multicast || config.Unicast.Valid)
        return {};
    return {
        TRefusal::TSetting::rsAddress,
        QStringLiteral("The E1.31 unicast address must be set in the settings window; %1.").arg(config.Unicast.Reason)};
}

std::chrono::milliseconds TSACNSender::AnnounceInterval() const
{
    return e131::kDiscoveryInterval;
}

bool TSACNSender::Open(const TFrameConfig&, QString* error)
{
    // A new socket sends multicast by the system's choice of interface, with the default time to live.
    fInterfaceName.clear();
    fConfiguredInterface = 0;
    fInterface = 0;
    fMulticastTtl = kDefaultMulticastTtl;
    return fSocket.Open(error);
}

void TSACNSender::Close()
{
    fSocket.Close();
    fStreams.clear();
    fStreamConfig.reset();
}

bool TSACNSender::Stream::Carries(const TSACNConfig& config, const TSACNConfig::Universe& universe) const
{
    // Compared in place: this runs for every universe and stream of every frame.
    if (Universe != universe.No || !universe.Host.Valid || Host.Address != universe.Host.Address || Port != config.Port)
        return false;
    return isMulticast(universe.Host) ? Interface == config.MulticastInterfaceName : Interface.isEmpty();
}

TFrameResult TSACNSender::SendFrame(const std::shared_ptr<const TFrameConfig>& shared, const TDMXArray& frame,
                                    TSendPass& pass)
{
    const TFrameConfig& frameConfig = *shared;
    const TSACNConfig& config = frameConfig.E131;
    TFrameResult result;
    if (config.Universes.empty() && fStreams.empty())
        return result;
    // A universe no longer sent (toggled off, or now going elsewhere) is ended, so its receivers let go of it now;
    // by the adapter it went by, before the socket takes this configuration's choice.
    if (shared != fStreamConfig)
        endStreamsLeftOut(config, pass);
    applyMulticastOptions(config, pass);
    fStreamConfig = shared;
    fStreamFrame = frame;
    if (!config.Universes.empty()) {
        // The frame's packets leave together, as few sends as the system allows.
        std::size_t count = 0;
        for (std::size_t i = 0; i < config.Universes.size(); ++i) {
            const TSACNConfig::Universe& universe = config.Universes[i];
            std::uint8_t& sequence = sequenceOf(universe.No);
            const std::size_t size = buildSACNPacket(config.Source, universe.No, sequence, frame,
                                                     frameConfig.FrameLength, fFramePackets[count]);
            // A packet lost on the way is a gap the receiver sees; the number is used either way.
            ++sequence;
            fOutgoing[count] = {&universe.Host, config.Port, std::span(fFramePackets[count]).first(size)};
            fCarried[count] = &universe;
            // The synchronization packet needs a place after the last universe; a longer list than the output
            // list holds still goes, in as many batches as it takes.
            if (++count == kFrameDatagrams - 1 && i + 1 < config.Universes.size()) {
                sendFramePackets(config, count, pass, result);
                count = 0;
            }
        }
        // Receivers that synchronize show the frame's universes together when this arrives; the others have
        // shown each as it came.
        if (config.Source.SyncAddress != 0) {
            const std::size_t size =
                buildSyncPacket(config.Source.CID, fSyncSequence++, config.Source.SyncAddress, fFramePackets[count]);
            fOutgoing[count] = {&config.SyncHost, config.Port, std::span(fFramePackets[count]).first(size)};
            fCarried[count] = nullptr;
            ++count;
        }
        sendFramePackets(config, count, pass, result);
        // The status bar shows the first universe's numbering.
        const std::uint8_t next = sequenceOf(config.Universes.front().No);
        result.Sequence = static_cast<std::uint8_t>(next - 1);
        fSequenceNumber.store(next, std::memory_order_relaxed);
    }
    return result;
}

void TSACNSender::SetSequenceNumber(std::uint8_t value)
{
    fSequences.clear();
    fFirstSequence = value;
    fSequenceNumber.store(value, std::memory_order_relaxed);
}

std::uint8_t& TSACNSender::sequenceOf(std::uint16_t universe)
{
    return fSequences.try_emplace(universe, fFirstSequence).first->second;
}

void TSACNSender::endStreamsLeftOut(const TSACNConfig& config, TSendPass& pass)
{
    const auto stillSent = [&config](const Stream& stream) {
        return std::any_of(config.Universes.begin(), config.Universes.end(),
                           [&](const TSACNConfig::Universe& universe) { return stream.Carries(config, universe); });
    };
    const auto firstLeftOut = std::stable_partition(fStreams.begin(), fStreams.end(), stillSent);
    if (firstLeftOut == fStreams.end())
        return;
    const std::vector<Stream> leftOut(firstLeftOut, fStreams.end());
    fStreams.erase(firstLeftOut, fStreams.end());
    sendTerminations(leftOut, pass);
}

void TSACNSender::End(TSendPass& pass)
{
    if (fStreams.empty())
        return;
    sendTerminations(fStreams, pass);
    // What the status bar shows until the next frame: the first universe's numbering after its ending.
    if (const auto& universes = fStreamConfig->E131.Universes; !universes.empty())
        fSequenceNumber.store(sequenceOf(universes.front().No), std::memory_order_relaxed);
    fStreams.clear();
    fStreamConfig.reset();
}

void TSACNSender::sendTerminations(const std::vector<Stream>& streams, TSendPass& pass)
{
    // They carry what the streams last carried; receivers ignore the levels of a terminating packet.
    const TFrameConfig& last = *fStreamConfig;
    std::vector<std::uint8_t> first;
    first.reserve(streams.size());
    for (const Stream& stream : streams)
        first.push_back(sequenceOf(stream.Universe));
    for (int i = 0; i < e131::kTerminationPackets; ++i) {
        for (std::size_t s = 0; s < streams.size(); ++s) {
            const Stream& stream = streams[s];
            const auto sequence = static_cast<std::uint8_t>(first[s] + i);
            const std::size_t size = buildSACNPacket(last.E131.Source, stream.Universe, sequence, fStreamFrame,
                                                     last.FrameLength, fPacket, e131::kOptionStreamTerminated);
            send(stream.Host, stream.Port, std::span(fPacket).first(size), pass);
        }
    }
    for (std::size_t s = 0; s < streams.size(); ++s)
        sequenceOf(streams[s].Universe) = static_cast<std::uint8_t>(first[s] + e131::kTerminationPackets);
}

void TSACNSender::Announce(const TFrameConfig& frameConfig, TSendPass& pass)
{
    const TSACNConfig& config = frameConfig.E131;
    applyMulticastOptions(config, pass);
    const std::size_t size = buildDiscoveryPacket(config.Source, config.DiscoveryUniverses, fPacket);
    send(config.DiscoveryHost, config.Port, std::span(fPacket).first(size), pass);
}

void TSACNSender::applyMulticastOptions(const TSACNConfig& config, TSendPass& pass)
{
    // What the socket refuses is tried again with every pass, and reported meanwhile. An adapter found again under
    // a new index keeps it until the settings name another.
    if (config.MulticastInterfaceName != fInterfaceName || config.MulticastInterface != fConfiguredInterface) {
        if (const int err = fSocket.SetMulticastInterface(config.MulticastInterface); err == 0) {
            fInterfaceName = config.MulticastInterfaceName;
            fConfiguredInterface = config.MulticastInterface;
            fInterface = config.MulticastInterface;
        } else {
            pass.Fail(QStringLiteral("E1.31 multicast cannot leave by network interface %1: %2")
                          .arg(config.MulticastInterfaceName, socketErrorText(err)));
        }
    }
    if (config.MulticastTtl != fMulticastTtl) {
        if (const int err = fSocket.SetMulticastTtl(config.MulticastTtl); err == 0) {
            fMulticastTtl = config.MulticastTtl;
        } else {
            pass.Fail(QStringLiteral("E1.31 multicast time to live %1 cannot be set: %2")
                          .arg(config.MulticastTtl)
                          .arg(socketErrorText(err)));
        }
    }
}

void TSACNSender::sendFramePackets(const TSACNConfig& config, std::size_t count, TSendPass& pass, TFrameResult& result)
{
    const std::span outgoing = std::span(fOutgoing).first(count);
    const std::span results = std::span(fResults).first(count);
    // Unicast sends every universe to the one address.
    pass.TryBatch(fSocket, outgoing, results, !config.Multicast);
    bool lookedAgain = false;
    bool foundAgain = false;
    for (std::size_t k = 0; k < count; ++k) {
        const TOutgoing& datagram = outgoing[k];
        int err = results[k];
        // The adapter went away and came back (a USB adapter plugged in again): it has a new index.
        if (err == ENODEV && isMulticast(*datagram.Target)) {
            if (!std::exchange(lookedAgain, true))
                foundAgain = findInterfaceAgain();
            if (foundAgain)
                err = pass.Try(fSocket, *datagram.Target, datagram.Port, datagram.Bytes);
        }
        if (err != 0) {
            pass.Note(*datagram.Target, datagram.Port, err, kProtocol);
            continue;
        }
        const TSACNConfig::Universe* universe = fCarried[k];
        if (!universe)
            continue;
        // A frame in which every datagram failed did not go out, so it is not counted.
        result.Counted = true;
        // A receiver has something to let go of once a packet of the universe has reached the wire.
        if (std::none_of(fStreams.begin(), fStreams.end(),
                         [&](const Stream& stream) { return stream.Carries(config, *universe); }))
            fStreams.push_back({universe->No, universe->Host, config.Port,
                                isMulticast(universe->Host) ? config.MulticastInterfaceName : QString()});
    }
}

bool TSACNSender::send(const TUdpTarget& host, std::uint16_t port, std::span<const std::uint8_t> datagram,
                       TSendPass& pass)
{
    int err = pass.Try(fSocket, host, port, datagram);
    // The adapter went away and came back (a USB adapter plugged in again): it has a new index.
    if (err == ENODEV && isMulticast(host) && findInterfaceAgain())
        err = pass.Try(fSocket, host, port, datagram);
    if (err != 0)
        pass.Note(host, port, err, kProtocol);
    return err == 0;
}

bool TSACNSender::findInterfaceAgain()
{
    const auto now = std::chrono::steady_clock::now();
    if (fInterfaceName.isEmpty() ||
        (fLastLookup != std::chrono::steady_clock::time_point{} && now - fLastLookup < kInterfaceLookupPause))
        return false;
    fLastLookup = now;
    const std::uint32_t index = interfaceIndex(fInterfaceName);
    if (index == 0 || index == fInterface || fSocket.SetMulticastInterface(index) != 0)
        return false;
    fInterface = index;
    return true;
}
