#pragma once

#include "model/protocol_limits.h"
#include "transport/artnet_classes.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;

// A node as its latest reply describes it. One device answers once per bound sub-device, so a node is one
// (Address, BindIndex) pair.
using TArtnetNode = TArtnetNodeReply;

// Finds Art-Net nodes: polls a unicast node or an adapter's directed broadcast now and then, and keeps the list
// of those that answer. Lives on the UI thread; replies never change anything but the list.
class TArtnetDiscovery : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxNodes = 256;
    // A node that has left this many polls in a row unanswered is taken off the list.
    static constexpr int kMissedPolls = 3;
    // Datagrams read per wake-up, so a flood of them cannot hold up the UI thread.
    static constexpr int kMaxReadsPerWakeup = 64;
    static constexpr std::chrono::milliseconds kDefaultPollInterval{3000};

    explicit TArtnetDiscovery(QObject* parent = nullptr);
    ~TArtnetDiscovery() override;

    // Where polls go (a unicast node or an adapter's directed broadcast, host order) and the ports: polls go to
    // nodePort, replies are read on listenPort. Both default to artnet::kPort. A new target takes the next
    // poll; a new listen port the next Start.
    void SetTarget(std::uint32_t pollAddress, std::uint16_t nodePort = artnet::kPort);
    void SetListenPort(std::uint16_t port);
    // Positive; takes effect at once.
    void SetPollInterval(std::chrono::milliseconds interval);
    // Opens and binds the socket, polls at once and then every interval. On failure returns false with the
    // reason in `error` and is not active.
    bool Start(QString* error);
    // Closes the socket; the list is kept until Clear().
    void Stop();
    bool Active() const { return fFd >= 0; }
    void Clear();
    // Sorted by address, then bind index.
    const std::vector<TArtnetNode>& Nodes() const { return fNodes; }

Q_SIGNALS:
    // A node came, went, or changed its names or ports.
    void NodesChanged();

private:
    // Sends one poll after dropping the nodes that left the last ones unanswered; returns 0 or the system
    // error number.
    int poll();
    void readReplies();
    // Files a reply; true when the list shows something new.
    bool take(TArtnetNode&& node);

    std::uint32_t fPollAddress = 0;
    std::uint16_t fNodePort = artnet::kPort;
    std::uint16_t fListenPort = artnet::kPort;
    int fFd = -1;
    std::unique_ptr<QSocketNotifier> fNotifier;
    QTimer fPollTimer;
    std::vector<TArtnetNode> fNodes;
    // For each node of fNodes, at the same index: polls sent since it last answered.
    std::vector<int> fUnanswered;
};
