#pragma once

#include "engine/live_frame.h"
#include "transport/frame_config.h"
#include "transport/output_sender.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

// How the frame sender reports back. Called on the frame sender thread; implementations hand the effect
// over to the UI thread and return at once.
class TFrameSenderEvents {
public:
    virtual ~TFrameSenderEvents() = default;
    // A frame went out carrying `sequence`.
    virtual void OnFrameSent(std::uint8_t sequence) = 0;
    // The device of the output opened as `session` failed: output must end.
    virtual void OnDeviceFailed(std::uint64_t session, const QString& description) = 0;
    // Sending failed in a way different from the last report, or (an empty message) frames go out again
    // after a failure; repeats are not reported.
    virtual void OnSendFailure(const QString& message) = 0;
    // Output went off before everything it had to send could go; `message` says what was left out.
    virtual void OnEndCut(const QString& message) = 0;
};

// The frame sender thread: each request sends the live frame once through the open output, whichever connection it
// is. Requests made before the thread gets to them coalesce into one frame, and so do requests made within the
// configuration's frame period after a frame went: they go out together as the latest levels once the period is up,
// so a network connection never exceeds its maximum rate and the last change is never more than a period late. The
// thread also carries the output's announcements and its end, so that no socket or device is used from two threads.
class TSendFrame {
public:
    // Switching output off takes at most this long on the frame sender's side, however slow the link: a frame on its
    // way, one requested, and the end of every stream share it, and what is not sent by then is dropped.
    static constexpr std::chrono::milliseconds kOffTime{250};
    // What the thread is called where the system names threads (top, a debugger, the benchmark).
    static constexpr const char* kThreadName = "orvel-frames";
    // How long the thread keeps looking for the next request after a frame before it sleeps, and WaitTaken for the
    // request to be taken. A requester that keeps the thread busy (a fader dragged, a chaser, the benchmark) asks
    // again within microseconds; finding the request awake spares both threads a futex round trip and a wake-up on
    // another CPU per frame. At most this much CPU per frame.
    static constexpr std::chrono::microseconds kLookBeforeSleep{50};

    TSendFrame(TLiveFrame& frame, TFrameSenderEvents& events);
    TSendFrame(const TSendFrame&) = delete;
    TSendFrame& operator=(const TSendFrame&) = delete;
    // Lets an output that is going off finish (within kOffTime), then joins the thread.
    ~TSendFrame();

    void RequestFrame();
    // Asks for the open output's announcement (E1.31's universe discovery listing).
    void RequestAnnouncement();
    // Waits until the sender has taken the pending request, if any: its frame is on its way, and a request
    // made now becomes the next frame. Lets a caller keep one request waiting without spinning.
    void WaitTaken();
    bool Busy() const { return fBusy.load(std::memory_order_acquire); }
    // Frames sent since the last call.
    int TakeFrameCount() { return fFrameCount.exchange(0, std::memory_order_relaxed); }

    void Publish(std::shared_ptr<const TFrameConfig> config);

    // Opens `output` for the published configuration, once an output going off has finished, and drops the requests
    // made before, so that no frame meant for an earlier output reaches this one. False, with the reason where there
    // is one, when it cannot be opened.
    bool Open(TOutputSender& output, QString* error);
    // Output goes off; returns at once. The frame sender thread sends a frame already requested, lets the output end
    // (E1.31's streams), and closes it, all within kOffTime.
    void Close();
    // Counts the outputs opened so far: a failure reported for one is stale once another has been opened.
    std::uint64_t Session() const;
    // Waits until no request is pending, no frame is being sent and no output is going off.
    void WaitIdle();
    // CPU time the sender thread has used so far, from its own thread CPU clock.
    std::chrono::nanoseconds ThreadCpuTime();

private:
    static constexpr std::int64_t kStaysOn = TSendPass::kStaysOn;

    void run();
    // Wakes the sender should it wait for a request.
    void wakeSleeper();
    // Looks, yielding the CPU, until a request is pending (or, `pending` false, taken) or kLookBeforeSleep has passed.
    void lookForRequest(bool pending) const;
    // Tells callers of WaitTaken, if there are any, that the request they wait for is gone. Without the lock.
    void notifyTaken();
    void sendFrame(TOutputSender& output, const std::shared_ptr<const TFrameConfig>& config, std::uint64_t session);
    void endOutput(TOutputSender& output);
    // Waits on fIdle until `done`, counted in fIdleWaiters so that a pass notifies only when someone waits.
    template <typename Done>
    void waitIdle(std::unique_lock<std::mutex>& lock, Done done)
    {
        ++fIdleWaiters;
        fIdle.wait(lock, done);
        --fIdleWaiters;
    }
    // Reports a failure once, when it first appears or changes, and once when frames go out again.
    void report(const TSendPass& pass);

    TLiveFrame& fFrame;
    TFrameSenderEvents& fEvents;

    mutable std::mutex fLock;
    std::condition_variable fWake;
    std::condition_variable fIdle;
    std::condition_variable fTaken;
    // A frame is requested. Set without the lock, so that a request costs neither the lock nor a wake-up while
    // the sender runs or a request is pending; taken (cleared) by the sender under the lock.
    std::atomic<bool> fFrameTick{false};
    // The sender waits on fWake for a request: only then does a request wake it.
    std::atomic<bool> fSleeping{false};
    // Callers inside WaitTaken: only then does taking a request notify fTaken. Changed under the lock.
    std::atomic<int> fTakeWaiters{0};
    // Callers inside Open or WaitIdle.
    int fIdleWaiters = 0;
    bool fAnnounceTick = false;
    // Close's request: the output goes off.
    bool fEnding = false;
    bool fTerminated = false;
    std::atomic<bool> fBusy{false};
    std::atomic<int> fFrameCount{0};
    // When the output going off must be closed, in nanoseconds of TSendPass::TClock; kStaysOn otherwise. Every send
    // keeps to it, so a frame already on its way gives up in time too.
    std::atomic<std::int64_t> fCloseBy{kStaysOn};
    std::shared_ptr<const TFrameConfig> fConfig;
    // When the next frame may be taken, by the frame period; a request before then waits for it.
    std::chrono::steady_clock::time_point fNextFrameAt;
    // The open output; opened, and closed on this thread, only under fLock while no frame is in flight.
    TOutputSender* fOutput = nullptr;
    std::uint64_t fSession = 0;
    // The open output's device failed: until it is closed, requests are dropped and nothing more is sent.
    bool fFailed = false;

    // Sender thread only (the reported failure also under fLock while no frame is in flight).
    QString fReportedFailure;
    // Datagrams dropped because output went off before they could be sent.
    int fDropped = 0;

    std::thread fThread; // last: starts after every member above exists
};
