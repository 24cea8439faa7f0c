#pragma once

#include "engine/log_file.h"
#include "engine/send_frame.h"
#include "model/tester_classes.h"
#include "transport/acn_classes.h"
#include "transport/ddp_classes.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class TDMXDongleOutput;

// The data module: owns the process-wide objects, the timers and the frame sender, and is the only way
// frames are requested. Lives on the UI thread; its signals are always emitted there.
class Tdm : public QObject, private TFrameSenderEvents {
    Q_OBJECT

public:
    explicit Tdm(QObject* parent = nullptr);
    ~Tdm() override;

    TSettings& Settings() { return *fSettings; }
    TUniverseList& OutputUniverses() { return *fOutputUniverses; }
    TSACNSender& SACNSender() { return *fSACNSender; }
    TDDPSender& DDPSender() { return *fDDPSender; }
    TSendFrame& SendFrame() { return *fSendFrame; }
    // Shared with the frame sender's failure path; safe to use from any thread.
    TLogFile& LogFile() { return fLogFile; }
    QTimer& FrameTimer() { return fFrameTimer; }
    QTimer& tmrFPS() { return fFPSTimer; }

    bool DriverLoaded() const { return fDriverLoaded; }
    int FramesPerSecond() const { return fFramesPerSecond; }
    bool OutputEnabled() const { return fOutputEnabled.load(std::memory_order_acquire); }
    // Sequence number carried by the last network frame sent, or -1 before the first.
    int LastSentSequence() const { return fLastSentSequence.load(std::memory_order_relaxed); }

    // Hands the frame sender what it reads from Settings and OutputUniverses. Call after changing either.
    void PublishFrameConfig();
    // Rebuilds OutputUniverses from the settings' universe selection and publishes it.
    void RebuildOutputUniverses();
    // A universe toggled by the operator (1-based position in OutputUniverses).
    void SetUniverseSelected(int position, bool selected);

    void SetActiveDongle(std::shared_ptr<TDMXDongleOutput> dongle);
    std::shared_ptr<TDMXDongleOutput> ActiveDongle() const { return fActiveDongle; }

    // Opens the transport of the current connection and starts the idle repeat. Sends nothing by itself.
    // Returns false, output staying off, when the transport cannot be opened; `error` then says why when
    // the system gave a reason.
    bool OutputOn(QString* error = nullptr);
    // Stops the idle repeat, lets a frame in flight (or already requested) go out, then closes the transport.
    void OutputOff();

    void UpdateFrame();
    void FrameTimerTimer();
    void tmrFPSTimer();
    void DMXError(const QString& description);

Q_SIGNALS:
    void StatusBarRequested(int panel);
    void ActionListRequested();
    void OutputStateChanged(bool on);
    void SendFailed(const QString& message);

private:
    void OnFrameSent(std::uint8_t sequence) override;
    void OnDongleFailed(const QString& description) override;
    void OnSendFailure(const QString& message) override;

    bool fDriverLoaded = false;
    TLogFile fLogFile;
    std::unique_ptr<TSettings> fSettings;
    std::unique_ptr<TDDPSender> fDDPSender;
    std::unique_ptr<TSACNSender> fSACNSender;
    std::unique_ptr<TSendFrame> fSendFrame;
    std::unique_ptr<TUniverseList> fOutputUniverses;
    std::shared_ptr<TDMXDongleOutput> fActiveDongle;
    QTimer fFrameTimer;
    QTimer fFPSTimer;

    int fFramesPerSecond = 0;
    TConnectionType fOutputConnection = TConnectionType::ctE131;
    std::atomic<bool> fOutputEnabled{false};
    std::atomic<bool> fSequenceRefreshPending{false};
    std::atomic<int> fLastSentSequence{-1};
};
