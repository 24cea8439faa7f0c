#pragma once

#include "engine/e131_monitor.h"
#include "transport/acn_classes.h"
#include "transport/udp_socket.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

// A foreign E1.31 source of the tests: builds its packets as any sender does and sends them from a socket of its
// own, to a unicast address or (with loop) a universe's multicast group.
class E131TestSource {
public:
    explicit E131TestSource(const QUuid& cid, const char* name = "Test desk", std::uint8_t priority = 100);
    E131TestSource(const E131TestSource&) = delete;
    E131TestSource& operator=(const E131TestSource&) = delete;
    ~E131TestSource();

    TACNCID CID() const { return fSource.CID; }
    void SetPriority(std::uint8_t priority) { fSource.Priority = priority; }
    void SetSyncAddress(std::uint16_t universe) { fSource.SyncAddress = universe; }
    // Multicast leaves by the interface with this index (0: the routing table's choice).
    void SetMulticastInterface(std::uint32_t index);

    // Sends a packet of `levels` (slots 1..n) on `universe`, numbered by this source, to `address`:`port`
    // (host order). Returns whether it went out.
    bool SendData(std::uint32_t address, std::uint16_t port, std::uint16_t universe, const std::vector<int>& levels,
                  std::uint8_t startCode = 0, std::uint8_t options = 0);
    bool SendSync(std::uint32_t address, std::uint16_t port, std::uint16_t syncAddress);
    bool SendDiscovery(std::uint32_t address, std::uint16_t port, const std::vector<std::uint16_t>& universes);
    bool SendRaw(std::uint32_t address, std::uint16_t port, const QByteArray& datagram) const;

private:
    TSACNSource fSource;
    std::uint8_t fSequence = 0;
    TUdpSocket fSocket;
};

// Waits, serving events, until the monitor's snapshot satisfies `condition`; false after `timeoutMs`.
bool waitForSnapshot(const TE131Monitor& monitor, const std::function<bool(const TMonitorSnapshot&)>& condition,
                     int timeoutMs = 5000);

// The universe `number` of a snapshot, or null.
const TMonitorUniverse* snapshotUniverse(const TMonitorSnapshot& snapshot, std::uint16_t number);
