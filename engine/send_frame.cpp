#include "engine/send_frame.h"

#include "engine/thread_cpu.h"

#include <utility>

#ifdef __linux__
#include <sys/prctl.h>
#endif

TSendFrame::TSendFrame(TLiveFrame& frame, TFrameSenderEvents& events)
    : fFrame(frame)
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
    // A pending request carries this one with it, and a running sender finds it when its frame is done: only a
    // sender waiting for work is woken. Sequentially consistent, against the sender's fSleeping then fFrameTick.
    if (fFrameTick.exchange(true))
        return;
    if (fSleeping.load())
        wakeSleeper();
}

void TSendFrame::wakeSleeper()
{
    // Taking the lock lets a sender that is between its last look at the request and its wait get there first.
    {
        std::lock_guard lock(fLock);
    }
    fWake.notify_one();
}

void TSendFrame::lookForRequest(bool pending) const
{
    const auto until = std::chrono::steady_clock::now() + kLookBeforeSleep;
    while (fFrameTick.load(std::memory_order_relaxed) != pending && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

void TSendFrame::notifyTaken()
{
    if (fTakeWaiters.load() > 0)
        fTaken.notify_all();
}

void TSendFrame::RequestAnnouncement()
{
    {
        std::lock_guard lock(fLock);
        fAnnounceTick = true;
    }
    fWake.notify_one();
}

void TSendFrame::WaitTaken()
{
    // A running sender takes the request as soon as its frame is out, usually within microseconds: looking that long
    // spares the futex round trip and a wake-up on another CPU.
    lookForRequest(false);
    if (!fFrameTick.load())
        return;
    std::unique_lock lock(fLock);
    fTakeWaiters.fetch_add(1);
    fTaken.wait(lock, [this] { return !fFrameTick.load() || fTerminated; });
    fTakeWaiters.fetch_sub(1);
}

std::chrono::nanoseconds TSendFrame::ThreadCpuTime()
{
    return threadCpuTime(fThread);
}

void TSendFrame::Publish(std::shared_ptr<const TFrameConfig> config)
{
    std::lock_guard lock(fLock);
    fConfig = std::move(config);
}

bool TSendFrame::Open(TOutputSender& output, QString* error)
{
    std::unique_lock lock(fLock);
    waitIdle(lock, [this] { return !fBusy.load(std::memory_order_relaxed) && !fEnding; });
    fFrameTick.store(false);
    notifyTaken();
    fAnnounceTick = false;
    fFailed = false;
    // The first frame of an output waits for nothing.
    fNextFrameAt = {};
    // A failure of an earlier output is reported again should it come back; no frame is in flight here.
    fReportedFailure.clear();
    if (!output.Open(*fConfig, error))
        return false;
    fOutput = &output;
    ++fSession;
    return true;
}

void TSendFrame::Close()
{
    {
        std::lock_guard lock(fLock);
        if (!fOutput || fEnding)
            return;
        fEnding = true;
        // A listing due now would announce universes about to end.
        fAnnounceTick = false;
        const auto closeBy = TSendPass::TClock::now() + kOffTime;
        fCloseBy.store(std::chrono::duration_cast<std::chrono::nanoseconds>(closeBy.time_since_epoch()).count(),
                       std::memory_order_relaxed);
    }
    fWake.notify_one();
}

std::uint64_t TSendFrame::Session() const
{
    std::lock_guard lock(fLock);
    return fSession;
}

void TSendFrame::WaitIdle()
{
    std::unique_lock lock(fLock);
    waitIdle(lock, [this] { return !fFrameTick.load() && !fBusy.load(std::memory_order_relaxed) && !fEnding; });
}

void TSendFrame::run()
{
#ifdef __linux__
    // A dongle's break and mark are 1 ms sleeps; the default 50 us of timer slack would lengthen every one.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    ::prctl(PR_SET_NAME, kThreadName);
#endif
    std::unique_lock lock(fLock);
    const auto work = [this] { return fFrameTick.load() || fAnnounceTick || fEnding || fTerminated; };
    bool sent = false;
    for (;;) {
        if (sent && !work()) {
            // Only the request is looked at meanwhile; the rest waits for the lock, at most this long.
            lock.unlock();
            lookForRequest(true);
            lock.lock();
        }
        if (!work()) {
            // Said before the last look at the request, which RequestFrame sets before it looks whether to wake.
            fSleeping.store(true);
            fWake.wait(lock, work);
            fSleeping.store(false);
        }
        // An output going off ends before the thread does: its receivers are told, within kOffTime.
        if (fTerminated && !fEnding)
            break;
        // A frame asked for within the period of the last one waits for it; the requests made meanwhile join it.
        // Output going off sends it at once, and an announcement does not wait for it.
        const auto now = std::chrono::steady_clock::now();
        const bool due = fEnding || now >= fNextFrameAt;
        // A request made meanwhile finds this one pending and wakes nothing.
        if (fFrameTick.load() && !due && !fAnnounceTick) {
            fWake.wait_until(lock, fNextFrameAt, [this] { return fAnnounceTick || fEnding || fTerminated; });
            continue;
        }
        fBusy.store(true, std::memory_order_release);
        const bool frame = due && fFrameTick.exchange(false); // a request from here on waits for the next pass
        sent = frame;
        if (frame && fOutput && !fOutput->PacedByLine())
            fNextFrameAt = now + fConfig->FramePeriod;
        const bool announce = std::exchange(fAnnounceTick, false);
        const bool ending = fEnding;
        TOutputSender* const open = fOutput;
        TOutputSender* const sending = fFailed ? nullptr : fOutput;
        const std::uint64_t session = fSession;
        const std::shared_ptr<const TFrameConfig> config = fConfig;
        lock.unlock();
        // After the lock is let go, so a waiting requester does not wake only to wait for it.
        if (frame)
            notifyTaken();
        // An announcement asked for with the first frame goes ahead of it: receivers learn of the source first.
        if (announce && sending) {
            TSendPass pass(fCloseBy);
            sending->Announce(*config, pass);
            report(pass);
        }
        if (frame && sending)
            sendFrame(*sending, config, session);
        if (ending && open)
            endOutput(*open);
        lock.lock();
        if (ending) {
            fEnding = false;
            fOutput = nullptr;
            fFailed = false;
            fCloseBy.store(kStaysOn, std::memory_order_relaxed);
        }
        fBusy.store(false, std::memory_order_release);
        if (fIdleWaiters > 0)
            fIdle.notify_all();
    }
}

void TSendFrame::sendFrame(TOutputSender& output, const std::shared_ptr<const TFrameConfig>& config,
                           std::uint64_t session)
{
    const TDMXArray frame = fFrame.TakeFrame(config->StartCode);
    TSendPass pass(fCloseBy);
    const TFrameResult result = output.SendFrame(config, frame, pass);
    fDropped += pass.Dropped();
    if (result.Counted)
        fFrameCount.fetch_add(1, std::memory_order_relaxed);
    if (!result.DeviceFailure.isEmpty()) {
        {
            // Requested frames would only fail again and report again.
            std::lock_guard lock(fLock);
            fFailed = true;
            fFrameTick.store(false);
        }
        notifyTaken();
        fEvents.OnDeviceFailed(session, result.DeviceFailure);
        return;
    }
    if (result.Sequence >= 0)
        fEvents.OnFrameSent(static_cast<std::uint8_t>(result.Sequence));
    report(pass);
}

void TSendFrame::endOutput(TOutputSender& output)
{
    TSendPass pass(fCloseBy);
    output.End(pass);
    output.Close();
    const int dropped = std::exchange(fDropped, 0) + pass.Dropped();
    if (dropped > 0) {
        fEvents.OnEndCut(QStringLiteral("Output went off with %1 datagrams not sent: the link did not take them "
                                        "within %2 ms. Receivers may hold the last levels until their own timeout.")
                             .arg(dropped)
                             .arg(kOffTime.count()));
    }
}

void TSendFrame::report(const TSendPass& pass)
{
    if (pass.Failure() != fReportedFailure)
        fEvents.OnSendFailure(pass.Failure());
    fReportedFailure = pass.Failure();
}
