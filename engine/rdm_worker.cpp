#include "engine/rdm_worker.h"

#include <QMetaObject>

TRdmWorker::TRdmWorker(std::unique_ptr<TRdmTransport> transport, TRdmControllerOptions options, QObject* parent)
    : QObject(parent)
    , fTransport(std::move(transport))
    , fController(*fTransport, std::move(options))
{
    fThread = std::thread([this] { run(); });
}

TRdmWorker::~TRdmWorker()
{
    {
        std::lock_guard lock(fLock);
        fStopping = true;
        fJobs.clear();
    }
    fWake.notify_all();
    fThread.join();
}

void TRdmWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(fLock);
        fJobs.push_back(std::move(job));
    }
    fWake.notify_all();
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
            if (fStopping)
                return;
            job = std::move(fJobs.front());
            fJobs.pop_front();
        }
        job();
    }
}

void TRdmWorker::Discover()
{
    post([this] {
        const TRdmDiscovery discovery = fController.Discover();
        for (const TRdmUid& uid : discovery.Uids) {
            const TRdmResponder responder = readResponder(fController, uid);
            QMetaObject::invokeMethod(
                this, [this, responder] { Q_EMIT ResponderRead(responder); }, Qt::QueuedConnection);
        }
        const int found = static_cast<int>(discovery.Uids.size());
        const bool complete = discovery.Complete;
        QMetaObject::invokeMethod(
            this, [this, found, complete] { Q_EMIT DiscoveryFinished(found, complete); }, Qt::QueuedConnection);
    });
}

void TRdmWorker::Refresh(const TRdmUid& uid, std::uint16_t subDevice)
{
    post([this, uid, subDevice] {
        const TRdmResponder responder = readResponder(fController, uid, subDevice);
        QMetaObject::invokeMethod(
            this, [this, responder] { Q_EMIT ResponderRead(responder); }, Qt::QueuedConnection);
    });
}

void TRdmWorker::set(const TRdmUid& uid, std::uint16_t subDevice, std::uint16_t pid, std::vector<std::uint8_t> data,
                     const QString& parameter, bool refresh)
{
    post([this, uid, subDevice, pid, data = std::move(data), parameter, refresh] {
        TRdmSetReport report{uid, subDevice, parameter, fController.Set(uid, subDevice, pid, data)};
        QMetaObject::invokeMethod(
            this, [this, report] { Q_EMIT SetFinished(report); }, Qt::QueuedConnection);
        // The row shows what the device holds now, whatever the SET did.
        if (refresh && !uid.IsBroadcast()) {
            const TRdmResponder responder = readResponder(fController, uid, subDevice);
            QMetaObject::invokeMethod(
                this, [this, responder] { Q_EMIT ResponderRead(responder); }, Qt::QueuedConnection);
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
    set(uid, rdm::kRootDevice, rdm::kPidIdentifyDevice, {static_cast<std::uint8_t>(on ? 1 : 0)},
        on ? QStringLiteral("IDENTIFY_DEVICE on") : QStringLiteral("IDENTIFY_DEVICE off"), false);
}

void TRdmWorker::IdentifyAllOff()
{
    SetIdentify(TRdmUid::Broadcast(), false);
}
