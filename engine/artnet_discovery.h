#pragma once

#include "engine/artnet_port.h"
#include "model/protocol_limits.h"
#include "transport/artnet_classes.h"

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

// A node as its latest reply describes it. One device answers once per bound sub-device, so a node is one
// (Address, BindIndex) pair.
using TArtnetNode = TArtnetNodeReply;

// Finds Art-Net nodes: polls a unicast node or an adapter's directed broadcast now and then through the Art-Net
// port, and keeps the list of those that answer. Lives on the UI thread; replies, read and parsed on the port's
// thread, never change anything but the list.
class TArtnetDiscovery : public QObject, private TArtnetPort::TSubscriber {
    Q_OBJECT

public:
    static constexpr int kMaxNodes = 256;
    // A node that has left this many polls in a row unanswered is taken off the list.
    static constexpr int kMissedPolls = 3;
    // Replies waiting for the UI thread; more are dropped until it has taken them (nodes answer every poll).
    static constexpr int kMaxWaitingReplies = 4 * kMaxNodes;
    // Art-Net 4 asks controllers to poll every 2.5 to 3 s; the middle leaves room for a late timer.
    static constexpr std::chrono::milliseconds kDefaultPollInterval{2750};

    explicit TArtnetDiscovery(TArtnetPort& port, QObject* parent = nullptr);
    ~TArtnetDiscovery() override;

    // Where polls go (a unicast node or an adapter's directed broadcast, host order) and the port nodes listen on.
    // A new target takes the next poll.
    void SetTarget(std::uint32_t pollAddress, std::uint16_t nodePort = artnet::kPort);
    // Polls sent to one node ask, in Art-Net 4's targeted mode, only about the Port-Addresses from `bottom` to `top`;
    // a broadcast poll asks every node. Takes the next poll.
    void SetTargetedRange(bool targeted, std::uint16_t bottom = 0, std::uint16_t top = 0);
    // Positive; takes effect at once.
    void SetPollInterval(std::chrono::milliseconds interval);
    // Subscribes to replies on the Art-Net port, polls at once and then every interval. On failure returns false
    // with the reason in `error` and is not active.
    bool Start(QString* error);
    // Leaves the port; the list is kept until Clear().
    void Stop();
    bool Active() const { return fActive; }
    void Clear();
    // Sorted by address, then bind index.
    const std::vector<TArtnetNode>& Nodes() const { return fNodes; }

Q_SIGNALS:
    // A node came, went, or changed its names or ports.
    void NodesChanged();
    // The search started or stopped.
    void ActiveChanged();

private:
    // Port thread: a reply is parsed there and waits for the UI thread.
    void OnDatagram(std::span<const std::uint8_t> datagram, std::uint32_t from) override;
    // Sends one poll after dropping the nodes that left the last ones unanswered; returns 0 or the system
    // error number.
    int poll();
    // Files a reply; true when the list shows something new.
    bool take(TArtnetNode&& node);

    TArtnetPort& fPort;
    std::uint32_t fPollAddress = 0;
    std::uint16_t fNodePort = artnet::kPort;
    bool fTargeted = false;
    std::uint16_t fTargetBottom = 0;
    std::uint16_t fTargetTop = 0;
    bool fActive = false;
    QTimer fPollTimer;
    // Replies on their way from the port's thread; takeReplies, called through the meta-object, files them.
    std::mutex fWaitingLock;
    std::vector<TArtnetNode> fWaiting;
    QMetaMethod fTakeReplies;

private Q_SLOTS:
    void takeReplies();

private:
    std::vector<TArtnetNode> fNodes;
    // For each node of fNodes, at the same index: polls sent since it last answered.
    std::vector<int> fUnanswered;
};
