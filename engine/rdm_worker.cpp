/*
 * Runs RDM commands on a thread of its own and brings their results back as Qt signals. Public
 * calls post lambdas to fJobs under fLock; run takes them one at a time and runs them on
 * fController. Each result is handed into fResults under the same lock, with a queued takeResults
 * call that runs the results on the worker's own thread, where the signals are emitted. The
 * destructor drops queued jobs, makes the controller abandon its current command, and joins the
 * thread, which first broadcasts identify off if identify was switched on.
 */
#include "engine/rdm_worker.h"

#include <array>

namespace {
// Routes the controller's waits through the worker's condition variable and lets it ask whether to
// give up, so a destroyed worker cuts a long wait short.
TRdmControllerOptions stoppable(TRdmControllerOptions options, std::function<void(std::chrono::milliseconds)> sleep,
                                std::function<bool()> abandoned)
{
    options.Sleep = std::move(sleep);
    options.Abandoned = std::move(abandoned);
    return options;
}
} // namespace

TRdmWorker::TRdmWorker(std::unique_ptr<TRdmTransport> transport, TRdmControllerOptions options, QObject* parent)
    : QObject(parent)
    , fTransport(std::move(transport))
    , fController(*fTransport, stoppable(
                                   std::move(options), [this](std::chrono::milliseconds length) { sleep(length); },
                                   [this] { return fAbandon.load(); }))
{
    // Resolved before the thread starts, so hand never invokes an invalid method.
    fTakeResults = staticMetaObject.method(staticMetaObject.indexOfSlot("takeResults()"));
    Q_ASSERT(fTakeResults.isValid());
    // Started last, once the controller and the method exist, since run uses both at once.
    fThread = std::thread([this] { run(); });
}

TRdmWorker::~TRdmWorker()
{
    {
        std::lock_guard lock(fLock);
        fStopping = true;
        fAbandon = true;
        // Queued commands are dropped, and fAbandon stops the running one, so join waits at most
        // for the packet under way and the final identify off.
        fJobs.clear();
    }
    fWake.notify_all();
    fThread.join();
}

void TRdmWorker::sleep(std::chrono::milliseconds length)
{
    std::unique_lock lock(fLock);
    // Other notifications, such as a new job, do not end the wait early: only fStopping does.
    fWake.wait_for(lock, length, [this] { return fStopping; });
}

void TRdmWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(fLock);
        fJobs.push_back(std::move(job));
    }
    fWake.notify_all();
}

void TRdmWorker::hand(std::function<void()> result)
{
    bool wake = false;
    {
        std::lock_guard lock(fLock);
        // Three results handed before takeResults runs cause one queued call, which runs all
        // three.
        wake = fResults.empty();
        fResults.push_back(std::move(result));
    }
    // One wake-up for everything handed over before the receiving thread gets to it.
    if (wake)
        fTakeResults.invoke(this, Qt::QueuedConnection);
}

void TRdmWorker::takeResults()
{
    std::vector<std::function<void()>> results;
    {
        std::lock_guard lock(fLock);
        // Swapped out so the callbacks run without the lock; a slot that posts a new command would
        // otherwise lock fLock twice.
        results.swap(fResults);
    }
    for (const std::function<void()>& result : results)
        result();
}

int TRdmWorker::Pending() const
{
    std::lock_guard lock(fLock);
    return static_cast<int>(fJobs.size());
}

void TRdmWorker::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(fLock);
            fWake.wait(lock, [this] { return fStopping || !fJobs.empty(); });
            // Checked before taking a job, so nothing queued starts once the worker is going away.
            if (fStopping)
                break;
            job = std::move(fJobs.front());
            fJobs.pop_front();
        }
        job();
    }
    // Nobody is left to switch identify off: a device must not go on flashing after the window has gone.
    if (fIdentifying) {
        // Cleared so the controller does not abandon this last command at once.
        fAbandon = false;
        fController.Set(TRdmUid::Broadcast(), rdm::kRootDevice, rdm::kPidIdentifyDevice,
                        std::array<std::uint8_t, 1>{0});
    }
}

void TRdmWorker::Discover()
{
    post([this] {
        const TRdmDiscovery discovery = fController.Discover();
        for (const TRdmUid& uid : discovery.Uids) {
            const TRdmResponder responder = readResponder(fController, uid);
            // Each device is handed as soon as it is read, so rows appear one by one;
            // DiscoveryFinished comes after all of them because results keep their order.
            hand([this, responder] { Q_EMIT ResponderRead(responder); });
        }
        const int found = static_cast<int>(discovery.Uids.size());
        const bool complete = discovery.Complete;
        hand([this, found, complete] { Q_EMIT DiscoveryFinished(found, complete); });
    });
}

void TRdmWorker::Refresh(const TRdmUid& uid, std::uint16_t subDevice)
{
    post([this, uid, subDevice] {
        const TRdmResponder responder = readResponder(fController, uid, subDevice);
        hand([this, responder] { Q_EMIT ResponderRead(responder); });
    });
}

void TRdmWorker::set(const TRdmUid& uid, std::uint16_t subDevice, std::uint16_t pid, std::vector<std::uint8_t> data,
                     const QString& parameter, bool refresh)
{
    post([this, uid, subDevice, pid, data = std::move(data), parameter, refresh] {
        TRdmSetReport report{uid, subDevice, parameter, fController.Set(uid, subDevice, pid, data)};
        // The report goes out before the refresh, so SetFinished precedes the new ResponderRead. A
        // broadcast gets no refresh, since no one device answers for it.
        hand([this, report] { Q_EMIT SetFinished(report); });
        // The row shows what the device holds now, whatever the SET did.
        if (refresh && !uid.IsBroadcast()) {
            const TRdmResponder responder = readResponder(fController, uid, subDevice);
            hand([this, responder] { Q_EMIT ResponderRead(responder); });
        }
    });
}

void TRdmWorker::SetStartAddress(const TRdmUid& uid, std::uint16_t subDevice, std::uint16_t address)
{
    set(uid, subDevice, rdm::kPidDmxStartAddress, u16Parameter(address),
        QStringLiteral("DMX_START_ADDRESS ") + QString::number(address), true);
}

void TRdmWorker::SetDeviceLabel(const TRdmUid& uid, std::uint16_t subDevice, const QString& label)
{
    set(uid, subDevice, rdm::kPidDeviceLabel, rdmTextData(label), QStringLiteral("DEVICE_LABEL \"") + label + u'"',
        true);
}

void TRdmWorker::SetIdentify(const TRdmUid& uid, bool on)
{
    // Worker thread from here: whether some device may be identifying still.
    post([this, uid, on] {
        // Switching one device off leaves the flag set, since others may still identify; only a
        // broadcast off clears it. This job runs before the SET below, as jobs keep their order.
        if (on)
            fIdentifying = true;
        else if (uid == TRdmUid::Broadcast())
            fIdentifying = false;
    });
    set(uid, rdm::kRootDevice, rdm::kPidIdentifyDevice, {static_cast<std::uint8_t>(on ? 1 : 0)},
        on ? QStringLiteral("IDENTIFY_DEVICE on") : QStringLiteral("IDENTIFY_DEVICE off"), false);
}

void TRdmWorker::IdentifyAllOff()
{
    SetIdentify(TRdmUid::Broadcast(), false);
}
