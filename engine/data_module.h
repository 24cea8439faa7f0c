#pragma once

#include "engine/artnet_discovery.h"
#include "engine/artnet_port.h"
#include "engine/artnet_responder.h"
#include "engine/live_frame.h"
#include "engine/log_file.h"
#include "engine/rdm_worker.h"
#include "engine/send_frame.h"
#include "model/tester_classes.h"
#include "transport/artnet_sender.h"
#include "transport/d2xx_unit.h"
#include "transport/ddp_sender.h"
#include "transport/dongle_list.h"
#include "transport/dongle_sender.h"
#include "transport/frame_config.h"
#include "transport/sacn_sender.h"

#include <QMetaMethod>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TDMXDongleOutput;
class TRdmTransport;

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
    // The frame the level sources write and every connection sends.
    TLiveFrame& LiveFrame() { return fLiveFrame; }
    // The connections, each with its rules, its transport and its sequence numbers.
    TSACNSender& SACNSender() { return fSACNSender; }
    TDDPSender& DDPSender() { return fDDPSender; }
    TArtnetSender& ArtnetSender() { return fArtnetSender; }
    TOutputSender& Output(TConnectionType connection) { return *fOutputs.at(static_cast<std::size_t>(connection)); }
    // Why the connection chosen in the settings refuses the destination they name; the settings window shows it
    // beside the field, and output does not go on while there is one.
    TRefusal DestinationRefusal();
    // The sequence number the next frame of the chosen connection carries; -1 where frames carry none.
    int NextSequence();
    // This program's one socket on the Art-Net port, and what finds the nodes through it; the windows start and
    // stop the search.
    TArtnetPort& ArtnetPort() { return fArtnetPort; }
    TArtnetDiscovery& ArtnetDiscovery() { return fArtnetDiscovery; }
    // Answers other controllers' polls while Art-Net output is on or nodes are looked for.
    TArtnetResponder& ArtnetResponder() { return fArtnetResponder; }
    // DDP devices and Art-Net nodes listen on the protocols' ports; tests and the benchmark point the engine at a
    // receiver of their own instead, so nothing else on the machine can hold them up.
    void SetDDPPort(std::uint16_t port);
    void SetArtnetPort(std::uint16_t port);
    TSendFrame& SendFrame() { return *fSendFrame; }
    // Every entry is added on the UI thread; the lock inside lets the log viewer's copy be taken anywhere.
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

    // The line RDM reaches over the chosen connection, for the RDM window: over Art-Net the node and Port-Address
    // `choice` names, over USB the active DMX Pro dongle while output is off. Null, with the reason in words, where
    // there is none; `line` names it for the operator.
    std::unique_ptr<TRdmTransport> OpenRdmLine(const TRdmLineChoice& choice, QString* line, QString* reason);
    // Over Art-Net, the nodes RDM can go to: the connection's destination when it is one node, then the nodes found.
    // Empty over the other connections.
    std::vector<TRdmNodeOffer> RdmNodes();

    // The attached dongles; a list that never holds one while no driver is loaded.
    TDongleList& DongleList() { return *fDongleList; }
    void SetDongleList(std::unique_ptr<TDongleList> list);
    // Makes the entry the list finds for `key` the active dongle; the first entry when none matches. Returns its
    // index, or -1 (the active dongle unchanged) on an empty list.
    int SelectDongle(const TDongleKey& key);
    // Where the active dongle stands in the list, or -1.
    int ActiveDongleIndex() const;

    // Opens the transport of the chosen connection, starts the idle repeat and sends the connection's first
    // announcement (E1.31's universe discovery listing); no frame until one is asked for. Returns
    // false, output staying off, when the connection refuses its destination or cannot be opened; `error` then says
    // why, where there is a reason to give.
    bool OutputOn(QString* error = nullptr);
    // Stops the idle repeat and hands the end of output to the frame sender, which sends a frame already requested,
    // ends every E1.31 stream and closes the transport within TSendFrame::kOffTime. Returns at once.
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

private:
    void OnFrameSent(std::uint8_t sequence) override;
    void OnDeviceFailed(std::uint64_t session, const QString& description) override;
    void OnSendFailure(const QString& message) override;
    void OnEndCut(const QString& message) override;
    void SendFailureChanged(const QString& message);
    // The remembered dongle (or the first attached) becomes the active one; one that went away is forgotten.
    void selectRememberedDongle();
    void OnBeginUpdate() override;
    void OnEndUpdate() override;
    void applyFrameTimer();
    // The poll answers run while Art-Net output is on or discovery runs.
    void updateArtnetResponder();
    // Sending to the nodes that listen follows the nodes found.
    void artnetNodesChanged();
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
    TLiveFrame fLiveFrame;
    TSACNSender fSACNSender;
    TDDPSender fDDPSender;
    TArtnetSender fArtnetSender;
    TDongleSender fDongleSender;
    // By TConnectionType.
    std::array<TOutputSender*, 4> fOutputs;
    TArtnetPort fArtnetPort;
    TArtnetDiscovery fArtnetDiscovery{fArtnetPort};
    TArtnetResponder fArtnetResponder;
    std::unique_ptr<TSendFrame> fSendFrame;
    std::unique_ptr<TUniverseList> fOutputUniverses;
    std::shared_ptr<TDMXDongleOutput> fActiveDongle;
    std::unique_ptr<TDongleList> fDongleList;
    std::shared_ptr<const TFrameConfig> fFrameConfig;
    QTimer fFrameTimer;
    QTimer fFPSTimer;
    // Asks for the open output's announcement (E1.31's universe discovery listing) while output is on.
    QTimer fAnnounceTimer;

    int fFramesPerSecond = 0;
    QString fSendFailure;
    // Each failure is logged once while output stays on, however often it comes and goes.
    QSet<QString> fLoggedFailures;
    TConnectionType fOutputConnection = TConnectionType::ctE131;
    // A rebuild of the dongle list ended while USB output ran: the choice it skipped is made when output goes off.
    bool fDongleChoicePending = false;
    std::atomic<bool> fOutputEnabled{false};
    std::atomic<bool> fSequenceRefreshPending{false};
    std::atomic<int> fLastSentSequence{-1};
};
