#pragma once

#include "engine/rdm_responders.h"
#include "transport/rdm_controller.h"
#include "transport/rdm_transport.h"

#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Where RDM over Art-Net goes: a node, host order, and the Port-Address of its output port. Other lines ignore it.
struct TRdmLineChoice {
    std::uint32_t Node = 0;
    std::uint16_t PortAddress = 0;
};

// A node RDM over Art-Net can go to, as the operator picks it.
struct TRdmNodeOffer {
    QString Text;
    std::uint32_t Address = 0;
};

// What a SET did, for the log and the window: the device, the parameter in words, and how it ended.
struct TRdmSetReport {
    TRdmUid Uid;
    std::uint16_t SubDevice = rdm::kRootDevice;
    QString Parameter;
    TRdmResult Result;
};

// Runs RDM on a thread of its own, so that the waits of a line (up to seconds for an ACK_TIMER) never hold the
// UI thread. Commands queue up and run one after another on one controller; their results come back as
// signals, queued to the thread that made the worker. Destroying the worker abandons the running command after
// its packet under way (one bounded wait), drops the rest, switches identify off on every device if it was
// switched on through this worker, and joins the thread.
class TRdmWorker final : public QObject {
    Q_OBJECT

public:
    explicit TRdmWorker(std::unique_ptr<TRdmTransport> transport, TRdmControllerOptions options = {},
                        QObject* parent = nullptr);
    ~TRdmWorker() override;
    TRdmWorker(const TRdmWorker&) = delete;
    TRdmWorker& operator=(const TRdmWorker&) = delete;

    // Finds every device anew, then reads each (ResponderRead per device, then DiscoveryFinished).
    void Discover();
    void Refresh(const TRdmUid& uid, std::uint16_t subDevice);
    // The caller checks the address against the footprint first (startAddressProblem); the device checks again.
    void SetStartAddress(const TRdmUid& uid, std::uint16_t subDevice, std::uint16_t address);
    void SetDeviceLabel(const TRdmUid& uid, std::uint16_t subDevice, const QString& label);
    void SetIdentify(const TRdmUid& uid, bool on);
    // Every device on the line stops identifying: one broadcast, which nobody answers.
    void IdentifyAllOff();
    // Commands not yet started.
    int Pending() const;

Q_SIGNALS:
    void ResponderRead(const TRdmResponder& responder);
    void DiscoveryFinished(int found, bool complete);
    void SetFinished(const TRdmSetReport& report);

private Q_SLOTS:
    void takeResults();

private:
    void post(std::function<void()> job);
    // Hands a result to the thread that made the worker. Results travel under the worker's lock; the wake-up
    // is a queued call of takeResults through the meta-object, which carries no data of its own.
    void hand(std::function<void()> result);
    void run();
    void set(const TRdmUid& uid, std::uint16_t subDevice, std::uint16_t pid, std::vector<std::uint8_t> data,
             const QString& parameter, bool refresh);

    // The controller's wait: ends early when the worker goes away.
    void sleep(std::chrono::milliseconds length);

    std::unique_ptr<TRdmTransport> fTransport;
    mutable std::mutex fLock;
    std::condition_variable fWake;
    std::deque<std::function<void()>> fJobs;
    std::vector<std::function<void()>> fResults;
    QMetaMethod fTakeResults;
    bool fStopping = false;
    std::atomic<bool> fAbandon{false};
    // Worker thread only.
    TRdmController fController;
    bool fIdentifying = false;
    std::thread fThread;
};

Q_DECLARE_METATYPE(TRdmResponder)
Q_DECLARE_METATYPE(TRdmSetReport)
