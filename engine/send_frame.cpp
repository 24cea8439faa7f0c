#include "engine/send_frame.h"

#include "transport/acn_classes.h"
#include "transport/dongle_output.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <pthread.h>
#include <time.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {
// The adapter a datagram to `host` leaves by, as far as the configuration chooses it: multicast only.
std::uint32_t chosenInterface(const TFrameConfig& config, const TUdpTarget& host)
{
    constexpr std::uint32_t kMulticastPrefix = 0xE; // 224.0.0.0/4
    return host.Address >> 28 == kMulticastPrefix ? config.MulticastInterface : 0;
}
} // namespace

bool TSendFrame::Stream::Carries(const TFrameConfig& config, const TFrameConfig::Universe& universe) const
{
    return Universe == universe.No && universe.Host.Valid && Host.Address == universe.Host.Address &&
           Port == config.E131Port && Interface == chosenInterface(config, universe.Host);
}

TSendFrame::TSendFrame(TSACNSender& sacn, TDDPSender& ddp, TArtnetSender& artnet, TFrameSenderEvents& events)
    : fSACN(sacn)
    , fDDP(ddp)
    , fArtnet(artnet)
    , fEvents(events)
    , fConfig(std::make_shared<const TFrameConfig>())
    , fThread([this] { run(); })
{
}

TSendFrame::~TSendFrame()
{
    {
        std::lock_guard lock(fLock);
        fTerminated = true;
    }
    fWake.notify_all();
    fTaken.notify_all();
    fThread.join();
}

void TSendFrame::RequestFrame()
{
    {
        std::lock_guard lock(fLock);
        fFrameTick = true;
    }
    fWake.notify_one();
}

void TSendFrame::RequestDiscovery()
{
    {
        std::lock_guard lock(fLock);
        fDiscoveryTick = true;
    }
    fWake.notify_one();
}

void TSendFrame::WaitTaken()
{
    std::unique_lock lock(fLock);
    fTaken.wait(lock, [this] { return !fFrameTick || fTerminated; });
}

std::chrono::nanoseconds TSendFrame::ThreadCpuTime()
{
    clockid_t clock{};
    timespec used{};
    if (::pthread_getcpuclockid(fThread.native_handle(), &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

void TSendFrame::Publish(std::shared_ptr<const TFrameConfig> config)
{
    std::lock_guard lock(fLock);
    fConfig = std::move(config);
}

bool TSendFrame::OpenDongle(std::shared_ptr<TDMXDongleOutput> dongle, QString* message)
{
    std::unique_lock lock(fLock);
    fIdle.wait(lock, [this] { return !fBusy.load(std::memory_order_relaxed); });
    fFrameTick = false;
    fDongleFailed = false;
    if (!dongle->Open(message))
        return false;
    fDongle = std::move(dongle);
    ++fDongleSession;
    return true;
}

void TSendFrame::CloseDongle()
{
    std::unique_lock lock(fLock);
    waitIdle(lock);
    if (fDongle)
        fDongle->Close();
    fDongle.reset();
    fDongleFailed = false;
}

std::uint64_t TSendFrame::DongleSession() const
{
    std::lock_guard lock(fLock);
    return fDongleSession;
}

bool TSendFrame::OpenUdp(QString* error)
{
    std::unique_lock lock(fLock);
    fIdle.wait(lock, [this] { return !fBusy.load(std::memory_order_relaxed); });
    // A failure of an earlier output is reported again should it come back; no frame is in flight here.
    fReportedFailure.clear();
    // A new socket sends multicast by the system's choice of interface, with the default time to live.
    fMulticastInterface = 0;
    fMulticastTtl = kDefaultMulticastTtl;
    return fSocket.Open(error);
}

void TSendFrame::CloseUdp()
{
    std::unique_lock lock(fLock);
    fClosing.store(true, std::memory_order_relaxed);
    // A listing due now would announce universes that are about to end.
    fDiscoveryTick = false;
    waitIdle(lock);
    // Receivers learn that the streams end before the socket goes: none holds the last levels until its timeout,
    // and a console merging sources drops this one at once.
    fEndStreams = true;
    fWake.notify_one();
    fIdle.wait(lock, [this] { return !fEndStreams && !fBusy.load(std::memory_order_relaxed); });
    fSocket.Close();
    fClosing.store(false, std::memory_order_relaxed);
}

void TSendFrame::WaitIdle()
{
    std::unique_lock lock(fLock);
    waitIdle(lock);
}

void TSendFrame::waitIdle(std::unique_lock<std::mutex>& lock)
{
    fIdle.wait(lock, [this] { return !fFrameTick && !fBusy.load(std::memory_order_relaxed); });
}

void TSendFrame::run()
{
#ifdef __linux__
    // A dongle's break and mark are 1 ms sleeps; the default 50 us of timer slack would lengthen every one.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
#endif
    std::unique_lock lock(fLock);
    for (;;) {
        fWake.wait(lock, [this] { return fFrameTick || fDiscoveryTick || fEndStreams || fTerminated; });
        if (fTerminated)
            break;
        fBusy.store(true, std::memory_order_release);
        const bool frame = std::exchange(fFrameTick, false); // a request from here on waits for the next pass
        const bool discovery = std::exchange(fDiscoveryTick, false);
        const bool endStreams = std::exchange(fEndStreams, false);
        const Work work{fConfig, fDongleFailed ? nullptr : fDongle};
        lock.unlock();
        // After the lock is let go, so a waiting requester does not wake only to wait for it.
        fTaken.notify_all();
        if (frame)
            sendFrame(work);
        if (discovery)
            sendDiscovery(*work.Config);
        if (endStreams)
            endAllStreams();
        lock.lock();
        fBusy.store(false, std::memory_order_release);
        fIdle.notify_all();
    }
}

void TSendFrame::sendFrame(const Work& work)
{
    const TFrameConfig& config = *work.Config;
    switch (config.Connection) {
    case TConnectionType::ctDMX:
        sendDongle(config, work.Dongle.get());
        break;
    case TConnectionType::ctE131:
        sendE131(work.Config);
        break;
    case TConnectionType::ctDDP:
        sendDDP(config);
        break;
    case TConnectionType::ctArtnet:
        sendArtnet(config);
        break;
    }
}

void TSendFrame::sendDongle(const TFrameConfig& config, TDMXDongleOutput* dongle)
{
    const TDMXArray frame = fSACN.TakeFrame(config.StartCode);
    if (!dongle)
        return;
    if (dongle->SendFrame(frame, config.FrameLength + 1)) {
        fFrameCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    {
        // Requested frames would only fail again and report again.
        std::lock_guard lock(fLock);
        fDongleFailed = true;
        fFrameTick = false;
    }
    fEvents.OnDongleFailed(dongle->LastDMXError());
}

void TSendFrame::sendE131(const std::shared_ptr<const TFrameConfig>& shared)
{
    const TFrameConfig& config = *shared;
    const TDMXArray frame = fSACN.TakeFrame(config.StartCode);
    if (config.Universes.empty() && fStreams.empty())
        return;
    const std::uint8_t sequence = fSACN.SequenceNumber();
    // A universe no longer sent (toggled off, or now going elsewhere) is ended, so its receivers let go of it now;
    // by the adapter it went by, before the socket takes this configuration's choice.
    const bool ended = shared != fStreamConfig && endStreamsLeftOut(config, sequence);
    applyMulticastOptions(config);
    fStreamConfig = shared;
    fStreamFrame = frame;
    if (!config.Universes.empty()) {
        bool anySent = false;
        for (const TFrameConfig::Universe& universe : config.Universes) {
            const std::size_t size =
                buildSACNPacket(config.E131Source, universe.No, sequence, frame, config.FrameLength, fPacket);
            if (!sendDatagram(universe.Host, config.E131Port, fPacket.data(), size, "E1.31"))
                continue;
            anySent = true;
            // A receiver has something to let go of once a packet of the universe has reached the wire.
            if (std::none_of(fStreams.begin(), fStreams.end(),
                             [&](const Stream& stream) { return stream.Carries(config, universe); }))
                fStreams.push_back(
                    {universe.No, universe.Host, config.E131Port, chosenInterface(config, universe.Host)});
        }
        // Receivers that synchronize show the frame's universes together when this arrives; the others have
        // shown each as it came.
        if (config.E131Source.SyncAddress != 0) {
            const std::size_t size =
                buildSyncPacket(config.E131Source.CID, fSyncSequence++, config.E131Source.SyncAddress, fExtendedPacket);
            sendDatagram(config.E131SyncHost, config.E131Port, fExtendedPacket.data(), size, "E1.31");
        }
        // A frame in which every datagram failed did not go out, so it is not counted.
        if (anySent)
            fFrameCount.fetch_add(1, std::memory_order_relaxed);
        fEvents.OnFrameSent(sequence);
    }
    // Ended universes used this number and the next ones; what follows carries on after them.
    if (ended)
        fSACN.SetSequenceNumber(static_cast<std::uint8_t>(sequence + e131::kTerminationPackets));
    else
        fSACN.AdvanceSequenceNumber();
    finishFrameReport();
}

bool TSendFrame::endStreamsLeftOut(const TFrameConfig& config, std::uint8_t sequence)
{
    const auto stillSent = [&config](const Stream& stream) {
        return std::any_of(config.Universes.begin(), config.Universes.end(),
                           [&](const TFrameConfig::Universe& universe) { return stream.Carries(config, universe); });
    };
    const auto firstLeftOut = std::stable_partition(fStreams.begin(), fStreams.end(), stillSent);
    if (firstLeftOut == fStreams.end())
        return false;
    const std::vector<Stream> leftOut(firstLeftOut, fStreams.end());
    fStreams.erase(firstLeftOut, fStreams.end());
    sendTerminations(leftOut, sequence);
    return true;
}

void TSendFrame::endAllStreams()
{
    if (fStreams.empty())
        return;
    const std::uint8_t sequence = fSACN.SequenceNumber();
    sendTerminations(fStreams, sequence);
    fSACN.SetSequenceNumber(static_cast<std::uint8_t>(sequence + e131::kTerminationPackets));
    fStreams.clear();
    fStreamConfig.reset();
    finishFrameReport();
}

void TSendFrame::sendTerminations(const std::vector<Stream>& streams, std::uint8_t firstSequence)
{
    // They carry what the streams last carried; receivers ignore the levels of a terminating packet.
    const TFrameConfig& last = *fStreamConfig;
    for (int i = 0; i < e131::kTerminationPackets; ++i) {
        const auto sequence = static_cast<std::uint8_t>(firstSequence + i);
        for (const Stream& stream : streams) {
            const std::size_t size = buildSACNPacket(last.E131Source, stream.Universe, sequence, fStreamFrame,
                                                     last.FrameLength, fPacket, e131::kOptionStreamTerminated);
            sendDatagram(stream.Host, stream.Port, fPacket.data(), size, "E1.31");
        }
    }
}

void TSendFrame::sendDiscovery(const TFrameConfig& config)
{
    if (config.Connection != TConnectionType::ctE131)
        return;
    applyMulticastOptions(config);
    const std::size_t size = buildDiscoveryPacket(config.E131Source, config.E131DiscoveryUniverses, fExtendedPacket);
    sendDatagram(config.E131DiscoveryHost, config.E131Port, fExtendedPacket.data(), size, "E1.31");
    finishFrameReport();
}

void TSendFrame::applyMulticastOptions(const TFrameConfig& config)
{
    // What the socket refuses is tried again with every pass, and reported meanwhile.
    if (config.MulticastInterface != fMulticastInterface) {
        if (const int err = fSocket.SetMulticastInterface(config.MulticastInterface); err == 0) {
            fMulticastInterface = config.MulticastInterface;
        } else if (fFrameFailure.isEmpty()) {
            fFrameFailure = QStringLiteral("E1.31 multicast cannot leave by network interface %1: %2")
                                .arg(config.MulticastInterfaceName, qt_error_string(err));
        }
    }
    if (config.MulticastTtl != fMulticastTtl) {
        if (const int err = fSocket.SetMulticastTtl(config.MulticastTtl); err == 0) {
            fMulticastTtl = config.MulticastTtl;
        } else if (fFrameFailure.isEmpty()) {
            fFrameFailure = QStringLiteral("E1.31 multicast time to live %1 cannot be set: %2")
                                .arg(config.MulticastTtl)
                                .arg(qt_error_string(err));
        }
    }
}

void TSendFrame::sendDDP(const TFrameConfig& config)
{
    const TDMXArray frame = fSACN.TakeFrame(config.StartCode);
    // Every block carries the same 512 levels; only the offset differs, and the last one pushes the frame out.
    const std::span<const std::uint8_t, ddp::kBlockSize> levels(frame.data() + 1, ddp::kBlockSize);
    TDDPHeader header;
    header.SeqNo = fDDP.SeqNo();
    header.SetFlag(ddp::kFlagPush, false);
    const int blocks = config.DDPBlockEnd - config.DDPBlockStart + 1;
    int sent = 0;
    for (int block = config.DDPBlockStart; block <= config.DDPBlockEnd; ++block) {
        header.DataOffset = static_cast<std::uint32_t>(block - 1) * static_cast<std::uint32_t>(ddp::kBlockSize);
        if (block == config.DDPBlockEnd)
            header.SetFlag(ddp::kFlagPush, true);
        buildDDPPacket(header, levels, std::span<std::uint8_t, ddp::kPacketSize>(fPacket.data(), ddp::kPacketSize));
        if (sendDatagram(config.DDPHost, config.DDPPort, fPacket.data(), ddp::kPacketSize, "DDP"))
            ++sent;
    }
    // An empty block range still counts as a frame; a frame whose every block failed does not.
    if (blocks <= 0 || sent > 0)
        fFrameCount.fetch_add(1, std::memory_order_relaxed);
    fEvents.OnFrameSent(header.SeqNo);
    fDDP.SetSeqNo(static_cast<std::uint8_t>(header.SeqNo + 1));
    finishFrameReport();
}

void TSendFrame::sendArtnet(const TFrameConfig& config)
{
    const TDMXArray frame = fSACN.TakeFrame(config.StartCode);
    const std::uint8_t sequence = fArtnet.Advance();
    int sent = 0;
    for (const std::uint16_t portAddress : config.ArtnetPortAddresses) {
        const std::size_t size =
            buildArtDmx(sequence, portAddress, frame, config.FrameLength,
                        std::span<std::uint8_t, artnet::kMaxDmxPacketSize>(fPacket.data(), artnet::kMaxDmxPacketSize));
        if (sendDatagram(config.ArtnetHost, config.ArtnetPort, fPacket.data(), size, "Art-Net"))
            ++sent;
    }
    // Nodes that synchronize show the frame's universes together when this arrives.
    if (config.ArtnetSync && sent > 0) {
        std::array<std::uint8_t, artnet::kSyncPacketSize> sync{};
        buildArtSync(sync);
        sendDatagram(config.ArtnetHost, config.ArtnetPort, sync.data(), sync.size(), "Art-Net");
    }
    // An empty range still counts as a frame; a frame whose every datagram failed does not.
    if (config.ArtnetPortAddresses.empty() || sent > 0)
        fFrameCount.fetch_add(1, std::memory_order_relaxed);
    fEvents.OnFrameSent(sequence);
    finishFrameReport();
}

bool TSendFrame::sendDatagram(const TUdpTarget& target, std::uint16_t port, const std::uint8_t* data, std::size_t size,
                              const char* protocol)
{
    if (!fFrameFailure.isEmpty() && fClosing.load(std::memory_order_relaxed))
        return false;
    if (!target.Valid) {
        if (fFrameFailure.isEmpty()) {
            fFrameFailure = !target.Problem.isEmpty() ? target.Problem
                                                      : QStringLiteral("%1 destination \"%2\" is not an IPv4 address")
                                                            .arg(QLatin1String(protocol), target.Text);
        }
        return false;
    }
    const int err = fSocket.SendTo(target.Address, port, data, size);
    if (err == 0)
        return true;
    if (fFrameFailure.isEmpty())
        fFrameFailure = QStringLiteral("%1 send to %2:%3 failed: %4")
                            .arg(QLatin1String(protocol), formatIPv4(target.Address))
                            .arg(port)
                            .arg(qt_error_string(err));
    return false;
}

void TSendFrame::finishFrameReport()
{
    // Report a failure once, when it first appears or changes, and once when frames go out again.
    if (fFrameFailure != fReportedFailure)
        fEvents.OnSendFailure(fFrameFailure);
    fReportedFailure = fFrameFailure;
    fFrameFailure.clear();
}
