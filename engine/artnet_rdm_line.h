#pragma once

#include "engine/artnet_port.h"
#include "transport/artnet_rdm.h"
#include "transport/rdm_transport.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// RDM through one Art-Net node's output port: requests go to the node in ArtRdm, and its answers, like its table
// of devices in ArtTodData, come back to this program's one Art-Net socket, which hands them over here. Every
// wait is bounded; the node runs discovery, this side only asks for the table.
class TArtnetRdmLine final : public TRdmTransport, private TArtnetPort::TSubscriber {
public:
    // How long an ArtRdm answer is waited for: the node's own RDM exchange takes a few milliseconds, the network
    // and a busy node more.
    static constexpr std::chrono::milliseconds kDefaultReplyWait{1000};
    // How long the table is waited for; after a flush the node first discovers its line anew.
    static constexpr std::chrono::milliseconds kDefaultTableWait{5000};
    // Answers waiting for the RDM worker; more are dropped until it takes them.
    static constexpr std::size_t kMaxWaiting = 64;

    struct TTarget {
        // The node, host order, and the port it listens on.
        std::uint32_t Node = 0;
        std::uint16_t NodePort = artnet::kPort;
        std::uint16_t PortAddress = 0;
        TRdmUid ControllerUid;
        std::chrono::milliseconds ReplyWait = kDefaultReplyWait;
        std::chrono::milliseconds TableWait = kDefaultTableWait;
    };

    TArtnetRdmLine(TArtnetPort& port, const TTarget& target);
    // Leaves the port. UI thread.
    ~TArtnetRdmLine() override;
    TArtnetRdmLine(const TArtnetRdmLine&) = delete;
    TArtnetRdmLine& operator=(const TArtnetRdmLine&) = delete;

    // Subscribes to the node's answers on the Art-Net port; false, with the reason, when the port cannot open.
    // UI thread.
    bool Open(QString* error);

    // Datagrams of the two OpCodes that were not for this line: from another host, for another Port-Address, or
    // unreadable. Any thread.
    int Ignored() const;

    TRdmUid ControllerUid() const override { return fTarget.ControllerUid; }
    TRdmDiscoveryKind DiscoveryKind() const override { return TRdmDiscoveryKind::rdTableOfDevices; }
    TRdmExchange Request(std::span<const std::uint8_t> packet) override;
    TRdmExchange AwaitAnother() override;
    // The node discovers; there are no branches to send.
    TRdmExchange Branch(std::span<const std::uint8_t>) override { return {TRdmExchange::TStatus::esFailed, {}}; }
    std::optional<std::vector<TRdmUid>> TableOfDevices(bool flush) override;

private:
    using TClock = std::chrono::steady_clock;

    // Port thread.
    void OnDatagram(std::span<const std::uint8_t> datagram, std::uint32_t from) override;
    bool send(std::span<const std::uint8_t> datagram);
    // The next RDM answer that came, until `deadline`.
    std::optional<std::vector<std::uint8_t>> nextAnswer(TClock::time_point deadline);

    TArtnetPort& fPort;
    const TTarget fTarget;
    bool fSubscribed = false;

    mutable std::mutex fLock;
    std::condition_variable fArrived;
    std::deque<std::vector<std::uint8_t>> fAnswers;
    std::deque<TArtTodData> fTables;
    int fIgnored = 0;

    // RDM worker only: when the last request's wait ends.
    TClock::time_point fDeadline;
};
