#pragma once

#include "model/dmx_types.h"
#include "model/tester_classes.h"
#include "transport/acn_classes.h"
#include "transport/output_sender.h"
#include "transport/udp_socket.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

// What the frame sender reads for E1.31, published with every settings change.
struct TSACNConfig {
    std::uint16_t Port = e131::kDefaultPort;
    // What every packet carries besides universe, sequence number and levels.
    TSACNSource Source;

    struct Universe {
        std::uint16_t No = 0;
        TUdpTarget Host;
    };
    // The active entries of the output list, in list order, each universe once.
    std::vector<Universe> Universes;
    // Where the synchronization packet that follows every frame goes while Source.SyncAddress is set.
    TUdpTarget SyncHost;
    // The universe discovery listing: what this source sends (sorted, each once) and where the list goes.
    std::vector<std::uint16_t> DiscoveryUniverses;
    TUdpTarget DiscoveryHost;
    // The adapter multicast leaves by, by name (empty for the routing table's choice) and by the index it had when
    // the settings were applied (0 when it was not there); the multicast time to live.
    QString MulticastInterfaceName;
    std::uint32_t MulticastInterface = 0;
    int MulticastTtl = kDefaultMulticastTtl;
    // The unicast destination, which unicast mode sends every universe to.
    bool Multicast = true;
    TUdpTarget Unicast;
};

// E1.31: one data packet per universe and frame to its multicast group or the unicast address, the
// synchronization packet, the universe discovery listing every 10 seconds, and three packets that end each stream
// when output goes off or a universe leaves the output. Never broadcasts. Each universe is numbered on its own, as
// receivers follow each universe's stream by itself; synchronization packets have their own numbering.
class TSACNSender final : public TOutputSender {
public:
    // `sourceName`: the name receivers show for this source.
    explicit TSACNSender(const QString& sourceName);

    // What the frame sender reads for E1.31 from `settings` and the output universe list. UI thread.
    TSACNConfig Configure(const TSettings& settings, const TUniverseList& outputs) const;

    // The number the first universe of the output list carries next; the status bar reads it. Any thread.
    std::uint8_t SequenceNumber() const { return fSequenceNumber.load(std::memory_order_relaxed); }
    // Every universe's next packet carries `value`, as on a fresh start. Only while output is off and the frame
    // sender idle.
    void SetSequenceNumber(std::uint8_t value);

    TRefusal Refusal(const TFrameConfig& config) const override;
    int NextSequence() const override { return SequenceNumber(); }
    std::chrono::milliseconds AnnounceInterval() const override;
    bool Open(const TFrameConfig& config, QString* error) override;
    TFrameResult SendFrame(const std::shared_ptr<const TFrameConfig>& config, const TDMXArray& frame,
                           TSendPass& pass) override;
    // The universe discovery listing.
    void Announce(const TFrameConfig& config, TSendPass& pass) override;
    // Ends every stream being sent; the next frame's numbering follows the terminating packets.
    void End(TSendPass& pass) override;
    void Close() override;

private:
    // One universe as a receiver sees it: its number at one destination, reached for multicast by one adapter.
    struct Stream {
        std::uint16_t Universe = 0;
        TUdpTarget Host;
        std::uint16_t Port = 0;
        QString Interface;

        // Whether `universe` of `config` goes where this stream went.
        bool Carries(const TSACNConfig& config, const TSACNConfig::Universe& universe) const;
    };

    // Ends the streams that `config` no longer sends.
    void endStreamsLeftOut(const TSACNConfig& config, TSendPass& pass);
    // Each stream's three terminating packets carry its universe's numbering on.
    void sendTerminations(const std::vector<Stream>& streams, TSendPass& pass);
    // The number `universe`'s next packet carries.
    std::uint8_t& sequenceOf(std::uint16_t universe);
    void applyMulticastOptions(const TSACNConfig& config, TSendPass& pass);
    // Sends the first `count` datagrams of fOutgoing together and notes each that did not go out; a universe whose
    // packet went is counted in `result` and becomes a stream.
    void sendFramePackets(const TSACNConfig& config, std::size_t count, TSendPass& pass, TFrameResult& result);
    // Sends one datagram; a multicast adapter that went away and came back under a new index is found again.
    bool send(const TUdpTarget& host, std::uint16_t port, std::span<const std::uint8_t> datagram, TSendPass& pass);
    // Looks the multicast adapter up again by name, at most once a second; true when the socket now uses it.
    bool findInterfaceAgain();

    const QByteArray fSourceName;
    std::atomic<std::uint8_t> fSequenceNumber{0};
    // Where a universe not sent before starts its numbering.
    std::uint8_t fFirstSequence = 0;

    // Frame sender thread from here on (and Open, while it is idle).
    TUdpSocket fSocket;
    std::array<std::uint8_t, e131::kMaxDiscoveryPacketSize> fPacket{};
    // A frame's packets, one per universe and the synchronization packet, which leave together; the universe
    // each carries (null for the synchronization packet), and what became of it.
    static constexpr std::size_t kFrameDatagrams = kOutputUniverseCount + 1;
    std::array<std::array<std::uint8_t, e131::kMaxPacketSize>, kFrameDatagrams> fFramePackets{};
    std::array<TOutgoing, kFrameDatagrams> fOutgoing{};
    std::array<const TSACNConfig::Universe*, kFrameDatagrams> fCarried{};
    std::array<int, kFrameDatagrams> fResults{};
    // The universes being sent (each once a packet of it went out), and the configuration and levels of the last
    // frame: what their terminating packets carry.
    std::vector<Stream> fStreams;
    std::shared_ptr<const TFrameConfig> fStreamConfig;
    TDMXArray fStreamFrame{};
    // By universe: the number its next packet carries. Kept while a universe is out of the output, so that it
    // carries on from its terminating packets when it comes back.
    std::map<std::uint16_t, std::uint8_t> fSequences;
    std::uint8_t fSyncSequence = 0;
    // The adapter as the settings gave it, and the index the socket uses for it, which may be newer.
    QString fInterfaceName;
    std::uint32_t fConfiguredInterface = 0;
    std::uint32_t fInterface = 0;
    std::chrono::steady_clock::time_point fLastLookup;
    int fMulticastTtl = kDefaultMulticastTtl;
};
