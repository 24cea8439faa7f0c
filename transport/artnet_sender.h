#pragma once

#include "model/dmx_types.h"
#include "model/tester_classes.h"
#include "transport/artnet_classes.h"
#include "transport/output_sender.h"
#include "transport/udp_socket.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// What the frame sender reads for Art-Net, published with every settings change and, for the nodes that listen,
// with every change of the nodes found.
struct TArtnetConfig {
    TArtnetDestination Destination = TArtnetDestination::adUnicast;
    // A node's address, or the directed broadcast of the adapter named Adapter; never the limited broadcast. For the
    // nodes that listen, valid while that adapter has a network to find them on, its text naming the adapter.
    TUdpTarget Host;
    QString Adapter;
    std::uint16_t Port = artnet::kPort;
    // One ArtDmx each per frame, in this order.
    std::vector<std::uint16_t> PortAddresses;
    // At the index of each Port-Address, the nodes found whose latest ArtPollReply lists it among their outputs,
    // each address once, sorted. Sending to the nodes that listen, a Port-Address with none is not sent.
    std::vector<std::vector<TUdpTarget>> Listeners;
    // An ArtSync follows each frame's ArtDmx datagrams, to SyncHost: controllers broadcast it, on the chosen
    // adapter's network, in every mode. Without an adapter a unicast output sends none.
    bool Sync = false;
    TUdpTarget SyncHost;
};

class TArtnetSender final : public TOutputSender {
public:
    // What the frame sender reads for Art-Net from `settings` and, for the nodes that listen, the `nodes` found by
    // polling the adapter's network. UI thread; reads the adapters as they are now.
    TArtnetConfig Configure(const TSettings& settings, std::span<const TArtnetNodeReply> nodes = {}) const;
    // Nodes listen on the protocol's port; tests and the benchmark point the sender at one of their own. Takes
    // effect with the next Configure.
    void SetPort(std::uint16_t port) { fPort = port; }
    std::uint16_t Port() const { return fPort; }

    // The number the last frame carried; 0 before the first.
    std::uint8_t Sequence() const { return fSequence.load(std::memory_order_relaxed); }

    TRefusal Refusal(const TFrameConfig& config) const override;
    // 1..255 follow one another.
    int NextSequence() const override { return Sequence() % 255 + 1; }
    bool Open(const TFrameConfig& config, QString* error) override;
    TFrameResult SendFrame(const std::shared_ptr<const TFrameConfig>& config, const TDMXArray& frame,
                           TSendPass& pass) override;
    void Close() override;

private:
    // Moves on to the next frame's number and returns it: 1..255, then 1 again. 0 would tell nodes not to
    // reorder, so it is never sent.
    std::uint8_t advance();

    std::uint16_t fPort = artnet::kPort;
    std::atomic<std::uint8_t> fSequence{0};
    // Frame sender thread (and Open, while it is idle).
    TUdpSocket fSocket;
    // Whether the socket may broadcast now: only while the configuration broadcasts.
    bool fBroadcast = false;
    // A frame's ArtDmx packets, which leave together.
    std::array<std::array<std::uint8_t, artnet::kMaxDmxPacketSize>, artnet::kMaxUniverses> fPackets{};
};
