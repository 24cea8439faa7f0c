#pragma once

#include "engine/artnet_discovery.h"
#include "engine/log_file.h"
#include "engine/send_frame.h"
#include "model/tester_classes.h"
#include "transport/acn_classes.h"
#include "transport/d2xx_unit.h"
#include "transport/ddp_classes.h"
#include "transport/dongle_list.h"

#include <QMetaMethod>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TDMXDongleOutput;

// The status bar panels a refresh asks for. spAll is every panel but the frame rate.
enum class TStatusPanel : std::uint8_t { spAll, spSequence, spStartCode, spChaserChannel, spTarget, spFrameRate };

// The data module: owns the process-wide objects, the timers and the frame sender, and is the only way
// frames are requested. Lives on the UI thread; its signals are always emitted there.
class Tdm : public QObject, private TFrameSenderEvents, private TDongleListEvents {
    Q_OBJECT

public:
    // Loads the FTDI driver library, kD2XXLibrary; without it there are no dongles to list.
    Tdm();
    // With the driver given instead; null stands for a library that could not be loaded.
    explicit Tdm(std::shared_ptr<TD2XXDriver> driver);
    ~Tdm() override;

    TSettings& Settings() { return *fSettings; }
    TUniverseList& OutputUniverses() { return *fOutputUniverses; }
    TSACNSender& SACNSender() { return *fSACNSender; }
    TDDPSender& DDPSender() { return *fDDPSender; }
    TArtnetSender& ArtnetSender() { return *fArtnetSender; }
    // Looks for Art-Net nodes while the operator wants to see them; the windows start and stop it.
    TArtnetDiscovery& ArtnetDiscovery() { return fArtnetDiscovery; }
    // DDP devices listen on the protocol's port; tests and the benchmark point the engine at a receiver of
    // their own instead, so nothing else on the machine can hold them up.
    void SetDDPPort(std::uint16_t port);
    // Art-Net nodes listen on the protocol's port; the same for tests and the benchmark.
    void SetArtnetPort(std::uint16_t port);
    std::uint16_t ArtnetPort() const { return fArtnetPort; }
    TSendFrame& SendFrame() { return *fSendFrame; }
    // Shared with the frame sender's failure path; safe to use from any thread.
    TLogFile& LogFile() { return fLogFile; }
    QTimer& FrameTimer() { return fFrameTimer; }
    QTimer& tmrFPS() { return fFPSTimer; }

    // Whether a USB driver was loaded: only then is there a list of dongles to choose from.
    bool DriverLoaded() const { return fDongleList->Available(); }
    int FramesPerSecond() const { return fFramesPerSecond; }
    bool OutputEnabled() const { return fOutputEnabled.load(std::memory_order_acquire); }
    // Why frames are not reaching their destination while output is on; empty while they are.
    const QString& SendFailure() const { return fSendFailure; }
    // Sequence number carried by the last network frame sent, or -1 before the first.
    int LastSentSequence() const { return fLastSentSequence.load(std::memory_order_relaxed); }

    // The one way settings reach the engine; call after changing Settings or OutputUniverses. Publishes
    // everything the frame sender reads as one immutable configuration, puts the start code into slot 0
    // of the live frame, and gives the idle-repeat timer its delay (running only while output is on with
    // repeat enabled).
    void ApplySettings();
    // What the frame sender works from now.
    std::shared_ptr<const TFrameConfig> FrameConfig() const { return fFrameConfig; }
    // Rebuilds OutputUniverses from the settings' universe selection and applies it.
    void RebuildOutputUniverses();
    // A universe toggled by the operator (1-based position in OutputUniverses).
    void SetUniverseSelected(int position, bool selected);

    void SetActiveDongle(std::shared_ptr<TDMXDongleOutput> dongle);
    std::shared_ptr<TDMXDongleOutput> ActiveDongle() const { return fActiveDongle; }

    // The attached dongles; a list that never holds one while no driver is loaded.
    TDongleList& DongleList() { return *fDongleList; }
    void SetDongleList(std::unique_ptr<TDongleList> list);
    // Makes the entry found by serial number, else by description, the active dongle; the first entry
    // when neither matches. Returns its index, or -1 (the active dongle unchanged) on an empty list.
    int SelectDongle(const QString& serialNo, const QString& description);
    // Where the active dongle stands in the list, or -1.
    int ActiveDongleIndex() const;

    // Opens the transport of the current connection and starts the idle repeat. Sends nothing by itself.
    // Returns false, output staying off, when the transport cannot be opened, DDP has no device address or
    // Art-Net no destination
    // to send to; `error` then says why when there is a reason to give. A dongle's own reason goes out as
    // DongleOpenFailed.
    bool OutputOn(QString* error = nullptr);
    // Stops the idle repeat, lets a frame in flight (or already requested) go out, ends every E1.31 stream being
    // sent, then closes the transport.
    void OutputOff();

    void UpdateFrame();
    void FrameTimerTimer();
    // The frame-rate tick; it stops itself once output is off and the rate shown is 0, and output going on
    // starts it again.
    void tmrFPSTimer();
    void DMXError(const QString& description);
    // A rebuild of the dongle list begins or has ended; both run on the UI thread.
    void DongleListBeginUpdate();
    void DongleListEndUpdate();

Q_SIGNALS:
    void StatusBarRequested(TStatusPanel panel);
    // The dongle list is being rebuilt; DongleListUpdated follows when it is done.
    void DongleListUpdating();
    void DongleListUpdated();
    void ActionListRequested();
    void OutputStateChanged(bool on);
    // Frames stopped reaching their destination, for the reason given, or (empty) reach it again.
    void SendFailed(const QString& message);
    // Writing the log file failed, for the first time or for a new reason.
    void LogWriteFailed(const QString& message);
    // The active dongle could not be opened or set up; `message` is for the operator.
    void DongleOpenFailed(const QString& message);

private:
    void OnFrameSent(std::uint8_t sequence) override;
    void OnDongleFailed(const QString& description) override;
    void OnSendFailure(const QString& message) override;
    void SendFailureChanged(const QString& message);
    void OnBeginUpdate() override;
    void OnEndUpdate() override;
    void applyFrameTimer();
    // Hands an effect raised on a worker thread to the UI thread. The hand-over goes through a lock of ours,
    // so that ThreadSanitizer sees it: Qt's event queue synchronises where it cannot look.
    void post(std::function<void()> effect);

    std::mutex fEffectsLock;
    std::vector<std::function<void()>> fEffects;
    // takeEffects, called through the meta-object: a queued call of a functor would be read by template code
    // of ours from memory the worker allocated, a race ThreadSanitizer reports but cannot see resolved.
    QMetaMethod fTakeEffects;

private Q_SLOTS:
    void takeEffects();

private:
    TLogFile fLogFile;
    std::unique_ptr<TSettings> fSettings;
    std::uint16_t fDDPPort = ddp::kPort;
    std::unique_ptr<TDDPSender> fDDPSender;
    std::uint16_t fArtnetPort = artnet::kPort;
    std::unique_ptr<TArtnetSender> fArtnetSender;
    TArtnetDiscovery fArtnetDiscovery;
    std::unique_ptr<TSACNSender> fSACNSender;
    std::unique_ptr<TSendFrame> fSendFrame;
    std::unique_ptr<TUniverseList> fOutputUniverses;
    std::shared_ptr<TDMXDongleOutput> fActiveDongle;
    std::unique_ptr<TDongleList> fDongleList;
    std::shared_ptr<const TFrameConfig> fFrameConfig;
    QTimer fFrameTimer;
    QTimer fFPSTimer;
    // Asks for the universe discovery listing every e131::kDiscoveryInterval while E1.31 output is on.
    QTimer fDiscoveryTimer;

    int fFramesPerSecond = 0;
    QString fSendFailure;
    // Each failure is logged once while output stays on, however often it comes and goes.
    QSet<QString> fLoggedFailures;
    TConnectionType fOutputConnection = TConnectionType::ctE131;
    std::atomic<bool> fOutputEnabled{false};
    std::atomic<bool> fSequenceRefreshPending{false};
    std::atomic<int> fLastSentSequence{-1};
};
