#pragma once

#include "model/dmx_types.h"
#include "model/tester_classes.h"
#include "transport/ddp_classes.h"
#include "transport/output_sender.h"
#include "transport/udp_socket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// What the frame sender reads for DDP, published with every settings change.
struct TDDPConfig {
    TUdpTarget Host;
    std::uint16_t Port = ddp::kPort;
    int BlockStart = 1;
    int BlockEnd = 1; // below BlockStart means no block
};

// DDP: one packet per block of 512 levels, to one device by unicast. Never broadcasts. The sequence number runs 1
// to 15, one per frame.
class TDDPSender final : public TOutputSender {
public:
    // What the frame sender reads for DDP from `settings`. UI thread.
    TDDPConfig Configure(const TSettings& settings) const;
    // DDP devices listen on the protocol's port; tests and the benchmark point the sender at a receiver of their
    // own instead, so nothing else on the machine can hold them up. Takes effect with the next Configure.
    void SetPort(std::uint16_t port) { fPort = port; }

    // The number the next frame carries; the status bar reads it.
    std::uint8_t SeqNo() const { return fSeqNo.load(std::memory_order_relaxed); }
    // Keeps ddp::seqNo(value).
    void SetSeqNo(std::uint8_t value);

    TRefusal Refusal(const TFrameConfig& config) const override;
    int NextSequence() const override { return SeqNo(); }
    bool Open(const TFrameConfig& config, QString* error) override;
    TFrameResult SendFrame(const std::shared_ptr<const TFrameConfig>& config, const TDMXArray& frame,
                           TSendPass& pass) override;
    void Close() override;

private:
    std::uint16_t fPort = ddp::kPort;
    std::atomic<std::uint8_t> fSeqNo{1};
    // Frame sender thread (and Open, while it is idle).
    TUdpSocket fSocket;
    // A frame's packets, which leave together.
    std::array<std::array<std::uint8_t, ddp::kPacketSize>, ddp::kMaxBlocks> fPackets{};
};
