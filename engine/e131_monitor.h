#pragma once

#include "engine/monitor_sources.h"
#include "model/universe_ranges.h"
#include "transport/acn_classes.h"
#include "transport/udp_socket.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct TE131MonitorConfig {
    // The UDP port E1.31 arrives on; 0 takes a free one (tests).
    std::uint16_t Port = e131::kDefaultPort;
    // The adapter whose multicast is received (its index), or 0 for the one the routing table gives each group.
    std::uint32_t Interface = 0;
    // The universes watched: their groups are joined and their levels merged. At most kMaxWatched.
    std::vector<std::uint16_t> Universes;
    // This tester's component identifier, when it sends E1.31: its packets are shown as ours.
    std::optional<TACNCID> OwnCID;
};

// What the monitor knew at one moment; never changed once handed out.
struct TMonitorSnapshot {
    TMonitorTime Taken{};
    std::vector<TMonitorUniverse> Universes;
    std::vector<TDiscoveredSource> Discovered;
    std::uint64_t Datagrams = 0;       // read from the socket
    std::uint64_t Malformed = 0;       // datagrams that are no E1.31 packet, or are cut short
    std::uint64_t Refused = 0;         // packets of sources the table had no room for
    std::uint64_t SocketDrops = 0;     // datagrams the system dropped because the socket's buffer was full
    std::vector<std::uint16_t> Joined; // the universes whose groups are joined, the discovery universe among them
    // Why a group could not be joined; empty when every one was.
    QString JoinProblem;
};

// How the monitor tells its host that a new snapshot is ready. Called on the monitor's thread, at most once per
// TE131Monitor::kSnapshotInterval; implementations hand the news to their own thread and return at once.
class TMonitorEvents {
public:
    virtual ~TMonitorEvents() = default;
    virtual void OnMonitorSnapshot() = 0;
};

// Listens to E1.31: a thread of its own reads the configured port (multicast of the watched universes and of
// universe discovery, and unicast), keeps the sources table and hands out immutable snapshots. Stopped, it has
// no thread, no socket and no timer.
class TE131Monitor {
public:
    static constexpr std::chrono::milliseconds kSnapshotInterval{100};
    // Timeouts and rates are brought up to date this often while a source is active.
    static constexpr std::chrono::milliseconds kExpireInterval{250};
    static constexpr int kMaxWatched = kMaxMonitorUniverses;
    // Synchronization universes joined besides the watched ones, so their packets are seen.
    static constexpr int kMaxSyncGroups = 3;
    // Datagrams read per system call.
    static constexpr int kBatch = static_cast<int>(TGroupReceiver::kBatch);
    // The receive buffer asked for; the system may give less (net.core.rmem_max).
    static constexpr int kReceiveBuffer = 4 * 1024 * 1024;

    explicit TE131Monitor(TMonitorEvents* events = nullptr, TMonitorLimits limits = {});
    TE131Monitor(const TE131Monitor&) = delete;
    TE131Monitor& operator=(const TE131Monitor&) = delete;
    ~TE131Monitor();

    // Opens the socket, joins the groups and starts listening. On failure returns false with the reason in
    // `error`, and nothing is left open. A group that cannot be joined is no failure: the snapshot says why.
    // Starting again first stops, forgetting every source.
    bool Start(const TE131MonitorConfig& config, QString* error);
    void Stop();
    bool Active() const { return fThread.joinable(); }
    // Watches other universes from now on, keeping what is known of the sources.
    void SetUniverses(std::vector<std::uint16_t> universes);

    // The latest snapshot; empty before the first.
    std::shared_ptr<const TMonitorSnapshot> Snapshot() const;
    // The port bound, while active.
    std::uint16_t Port() const { return fBoundPort; }
    // The receive buffer the system granted, in bytes, while active.
    int ReceiveBufferSize() const { return fReceiveBufferSize; }
    // Datagrams read so far, from any thread.
    std::uint64_t Datagrams() const { return fDatagrams.load(std::memory_order_relaxed); }
    // CPU time the monitor's thread has used, from its own thread CPU clock; zero when stopped.
    std::chrono::nanoseconds ThreadCpuTime();

private:
    void run();
    // Reads what is waiting, a bounded number of batches; returns whether anything was read.
    bool drain(TMonitorTime& now);
    void take(const std::uint8_t* data, std::size_t size, std::uint32_t address, std::uint16_t port, TMonitorTime now);
    // Joins the groups of the watched universes, the discovery universe and the named sync universes, and leaves
    // the rest.
    void updateGroups();
    // Hands out a snapshot of the table; `notify` tells the host (never from the host's own call to Start).
    void publish(TMonitorTime now, bool notify);
    static std::vector<std::uint16_t> watchable(std::vector<std::uint16_t> universes);

    TMonitorEvents* fEvents;
    TMonitorLimits fLimits;

    TGroupReceiver fSocket;
    std::uint16_t fBoundPort = 0;
    int fReceiveBufferSize = 0;
    std::atomic<std::uint64_t> fDatagrams{0};

    mutable std::mutex fLock;
    bool fStop = false;
    std::optional<std::vector<std::uint16_t>> fPendingUniverses;
    std::shared_ptr<const TMonitorSnapshot> fSnapshot;

    // The monitor's thread only, once started.
    std::unique_ptr<TMonitorTable> fTable;
    std::uint32_t fInterface = 0;
    std::vector<std::uint16_t> fWatched;
    std::vector<std::uint16_t> fJoined;
    QString fJoinProblem;
    std::uint64_t fMalformed = 0;
    bool fDirty = false;

    std::thread fThread;
};
