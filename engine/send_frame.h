#pragma once

#include "model/dmx_types.h"
#include "transport/acn_classes.h"
#include "transport/artnet_classes.h"
#include "transport/ddp_classes.h"
#include "transport/udp_socket.h"

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TDMXDongleOutput;

// A UDP destination as the frame sender uses it; `Text` is what the operator typed, kept for messages.
struct TUdpTarget {
    QString Text;
    std::uint32_t Address = 0;
    bool Valid = false;
    // Why an invalid target cannot be sent to, when it is not that Text is no IPv4 address.
    QString Problem;
};

// Everything the frame sender reads from the settings and the output universe list, published by the UI
// thread as one immutable value whenever either changes.
struct TFrameConfig {
    TConnectionType Connection = TConnectionType::ctE131;
    std::uint8_t StartCode = 0;
    int FrameLength = kDMXSlots; // slots in a serial or E1.31 frame, 1..512
    std::uint16_t E131Port = 0;
    // What every E1.31 packet carries besides universe, sequence number and levels; its start code is
    // StartCode.
    TSACNSource E131Source;

    struct Universe {
        std::uint16_t No = 0;
        TUdpTarget Host;
    };
    std::vector<Universe> Universes; // the active entries of the output list, in list order
    // Where the synchronization packet that follows every frame goes while E131Source.SyncAddress is set.
    TUdpTarget E131SyncHost;
    // The universe discovery listing: what this source sends (sorted, each once) and where the list goes.
    std::vector<std::uint16_t> E131DiscoveryUniverses;
    TUdpTarget E131DiscoveryHost;
    // The interface multicast leaves by (0: wherever the routing table says; its name for messages) and its time
    // to live.
    std::uint32_t MulticastInterface = 0;
    QString MulticastInterfaceName;
    int MulticastTtl = kDefaultMulticastTtl;

    TUdpTarget DDPHost;
    std::uint16_t DDPPort = ddp::kPort;
    int DDPBlockStart = 1;
    int DDPBlockEnd = 1; // below DDPBlockStart means no block

    // A node's address or the directed broadcast of an adapter; never the limited broadcast.
    TUdpTarget ArtnetHost;
    std::uint16_t ArtnetPort = artnet::kPort;
    std::vector<std::uint16_t> ArtnetPortAddresses; // one ArtDmx each per frame, in this order
    // An ArtSync follows each frame's ArtDmx datagrams.
    bool ArtnetSync = false;
};

// How the frame sender reports back. Called on the frame sender thread; implementations hand the effect
// over to the UI thread and return at once.
class TFrameSenderEvents {
public:
    virtual ~TFrameSenderEvents() = default;
    // A network frame pass is done; `sequence` is the number its datagrams carried.
    virtual void OnFrameSent(std::uint8_t sequence) = 0;
    virtual void OnDongleFailed(const QString& description) = 0;
    // Sending failed in a way different from the last report, or (an empty message) frames go out again
    // after a failure; repeats are not reported.
    virtual void OnSendFailure(const QString& message) = 0;
};

// The frame sender thread: each request sends the live frame once over the configured connection.
// Requests made before the thread gets to them coalesce into one frame.
class TSendFrame {
public:
    TSendFrame(TSACNSender& sacn, TDDPSender& ddp, TArtnetSender& artnet, TFrameSenderEvents& events);
    TSendFrame(const TSendFrame&) = delete;
    TSendFrame& operator=(const TSendFrame&) = delete;
    // Tells the thread to terminate and joins it.
    ~TSendFrame();

    void RequestFrame();
    // Asks for the universe discovery listing of the current configuration; E1.31 only.
    void RequestDiscovery();
    // Waits until the sender has taken the pending request, if any: its frame is on its way, and a request
    // made now becomes the next frame. Lets a caller keep one request waiting without spinning.
    void WaitTaken();
    bool Busy() const { return fBusy.load(std::memory_order_acquire); }
    // Frames sent since the last call.
    int TakeFrameCount() { return fFrameCount.exchange(0, std::memory_order_relaxed); }

    void Publish(std::shared_ptr<const TFrameConfig> config);

    // USB transport. Opening waits until no frame is on its way and drops the requests made before, so that no
    // frame meant for an earlier output reaches the newly opened dongle; on failure `message` says why.
    bool OpenDongle(std::shared_ptr<TDMXDongleOutput> dongle, QString* message);
    // Waits until no request is pending and no frame is being sent, then closes the open dongle.
    void CloseDongle();
    // Counts the dongles opened so far: a failure reported for one is stale once another has been opened.
    std::uint64_t DongleSession() const;

    // Network transport; destinations come with each frame's configuration.
    bool OpenUdp(QString* error);
    // Waits until no request is pending and no frame is being sent, tells the receivers of every E1.31 universe
    // being sent that its stream ends, then closes the socket. Meanwhile a frame whose datagram fails sends none
    // of its remaining ones: on a congested link each would wait for the send timeout, and the UI thread waits
    // here.
    void CloseUdp();
    // Waits until no request is pending and no frame is being sent.
    void WaitIdle();
    // CPU time the sender thread has used so far, from its own thread CPU clock.
    std::chrono::nanoseconds ThreadCpuTime();

private:
    struct Work {
        std::shared_ptr<const TFrameConfig> Config;
        std::shared_ptr<TDMXDongleOutput> Dongle;
    };

    // One E1.31 universe as a receiver sees it: its number at one destination, reached for multicast by one
    // adapter.
    struct Stream {
        std::uint16_t Universe = 0;
        TUdpTarget Host;
        std::uint16_t Port = 0;
        std::uint32_t Interface = 0;

        // Whether `universe` of `config` goes where this stream went.
        bool Carries(const TFrameConfig& config, const TFrameConfig::Universe& universe) const;
    };

    void run();
    void waitIdle(std::unique_lock<std::mutex>& lock);
    void sendFrame(const Work& work);
    void sendDongle(const TFrameConfig& config, TDMXDongleOutput* dongle);
    void sendE131(const std::shared_ptr<const TFrameConfig>& config);
    void sendDDP(const TFrameConfig& config);
    void sendArtnet(const TFrameConfig& config);
    void sendDiscovery(const TFrameConfig& config);
    // Ends the streams that `config` no longer sends, with packets numbered from `sequence`. Returns whether any
    // ended.
    bool endStreamsLeftOut(const TFrameConfig& config, std::uint8_t sequence);
    // Ends every stream being sent; the next frame's numbering follows the terminating packets.
    void endAllStreams();
    void sendTerminations(const std::vector<Stream>& streams, std::uint8_t firstSequence);
    void applyMulticastOptions(const TFrameConfig& config);
    // Returns true when the datagram went out; otherwise notes the failure for this frame.
    bool sendDatagram(const TUdpTarget& target, std::uint16_t port, const std::uint8_t* data, std::size_t size,
                      const char* protocol);
    void finishFrameReport();

    TSACNSender& fSACN;
    TDDPSender& fDDP;
    TArtnetSender& fArtnet;
    TFrameSenderEvents& fEvents;

    mutable std::mutex fLock;
    std::condition_variable fWake;
    std::condition_variable fIdle;
    std::condition_variable fTaken;
    bool fFrameTick = false;
    bool fDiscoveryTick = false;
    // CloseUdp's request to end the E1.31 streams.
    bool fEndStreams = false;
    bool fTerminated = false;
    std::atomic<bool> fBusy{false};
    // Set while CloseUdp waits for the sender.
    std::atomic<bool> fClosing{false};
    std::atomic<int> fFrameCount{0};
    std::shared_ptr<const TFrameConfig> fConfig;
    // The dongle this thread opened; opened, closed and replaced only under fLock while no frame is in flight.
    std::shared_ptr<TDMXDongleOutput> fDongle;
    std::uint64_t fDongleSession = 0;
    // The open dongle failed a frame: until it is closed or another is opened, requests are dropped and nothing
    // more is sent to it.
    bool fDongleFailed = false;
    // Opened and closed only under fLock while no frame is in flight; used by the sender thread while Busy.
    TUdpSocket fSocket;

    // Sender thread only (the reported failure also under fLock while no frame is in flight).
    std::array<std::uint8_t, std::max({e131::kMaxPacketSize, ddp::kPacketSize, artnet::kMaxDmxPacketSize})> fPacket{};
    QString fFrameFailure;
    QString fReportedFailure;
    // The E1.31 universes being sent (each once a packet of it went out), and the configuration and levels of the
    // last frame: what their terminating packets carry.
    std::vector<Stream> fStreams;
    std::shared_ptr<const TFrameConfig> fStreamConfig;
    TDMXArray fStreamFrame{};
    std::uint8_t fSyncSequence = 0;
    // What the socket was last given; reset when it opens.
    std::uint32_t fMulticastInterface = 0;
    int fMulticastTtl = kDefaultMulticastTtl;
    std::array<std::uint8_t, e131::kMaxDiscoveryPacketSize> fExtendedPacket{};

    std::thread fThread; // last: starts after every member above exists
};
