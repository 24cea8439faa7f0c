#include "engine/send_frame.h"

#include "transport/acn_classes.h"
#include "transport/dongle_output.h"

#include <cstring>

#include <pthread.h>
#include <time.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

TSendFrame::TSendFrame(TSACNSender& sacn, TDDPSender& ddp, TFrameSenderEvents& events)
    : fSACN(sacn)
    , fDDP(ddp)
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
    return fSocket.Open(error);
}

void TSendFrame::CloseUdp()
{
    std::unique_lock lock(fLock);
    fClosing.store(true, std::memory_order_relaxed);
    waitIdle(lock);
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
        fWake.wait(lock, [this] { return fFrameTick || fTerminated; });
        if (fTerminated)
            break;
        fBusy.store(true, std::memory_order_release);
        fFrameTick = false; // a request from here on waits for the next pass
        const Work work{fConfig, fDongleFailed ? nullptr : fDongle};
        lock.unlock();
        // After the lock is let go, so a waiting requester does not wake only to wait for it.
        fTaken.notify_all();
        sendFrame(work);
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
        sendE131(config);
        break;
    case TConnectionType::ctDDP:
        sendDDP(config);
        break;
    case TConnectionType::ctArtnet:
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

void TSendFrame::sendE131(const TFrameConfig& config)
{
    const TDMXArray frame = fSACN.TakeFrame(config.StartCode);
    if (config.Universes.empty())
        return;
    const std::uint8_t sequence = fSACN.SequenceNumber();
    bool anySent = false;
    for (const TFrameConfig::Universe& universe : config.Universes) {
        const std::size_t size =
            buildSACNPacket(config.E131Source, universe.No, sequence, frame, config.FrameLength, fPacket);
        anySent |= sendDatagram(universe.Host, config.E131Port, fPacket.data(), size, "E1.31");
    }
    // A frame in which every datagram failed did not go out, so it is not counted.
    if (anySent)
        fFrameCount.fetch_add(1, std::memory_order_relaxed);
    fEvents.OnFrameSent(sequence);
    fSACN.AdvanceSequenceNumber();
    finishFrameReport();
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

bool TSendFrame::sendDatagram(const TUdpTarget& target, std::uint16_t port, const std::uint8_t* data, std::size_t size,
                              const char* protocol)
{
    if (!fFrameFailure.isEmpty() && fClosing.load(std::memory_order_relaxed))
        return false;
    if (!target.Valid) {
        if (fFrameFailure.isEmpty())
            fFrameFailure = QStringLiteral("%1 destination \"%2\" is not an IPv4 address")
                                .arg(QLatin1String(protocol), target.Text);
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
