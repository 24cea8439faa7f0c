#pragma once

#include "model/dmx_types.h"
#include "transport/acn_reader.h"
#include "transport/artnet_reader.h"

#include <QString>
#include <QUuid>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

// What the monitor knows of the sources on the network: a table per universe and the levels a receiver would show.
// No sockets and no clock of its own: whoever feeds it packets says what time it is, so the rules are tested with
// time standing still or jumping.

using TMonitorClock = std::chrono::steady_clock;
using TMonitorTime = TMonitorClock::time_point;

enum class TMonitorProtocol : std::uint8_t { E131, Artnet };
enum class TSourceState : std::uint8_t { Active, Terminated, TimedOut };

// Where a datagram came from, host order.
struct TEndpoint {
    std::uint32_t Address = 0;
    std::uint16_t Port = 0;

    bool operator==(const TEndpoint&) const = default;
};

// Per-address priorities of slots 1..512 (index 0 unused): 0 = not sourced, else the slot's priority.
using TSlotPriorities = std::array<std::uint8_t, kDMXSlots + 1>;

// One source on one universe (E1.31) or Port-Address (Art-Net).
struct TMonitorSource {
    TMonitorProtocol Protocol = TMonitorProtocol::E131;
    std::uint16_t Universe = 0;
    TACNCID CID; // E1.31 only
    TEndpoint From;
    QString Name; // E1.31 source name, safe to show
    // Our own packets, seen again: this tester, never a foreign source.
    bool Ours = false;
    std::uint8_t Priority = 0; // as sent (E1.31); Art-Net has none
    bool Preview = false;
    std::uint16_t SyncAddress = 0; // 0: not synchronized
    // Synchronization packets for SyncAddress (E1.31), or ArtSync (Art-Net), arrive from this source.
    bool SyncSeen = false;
    double PacketsPerSecond = 0;
    std::uint64_t Packets = 0;
    // Packets dropped as out of order: a sequence number 0..20 behind the last one.
    std::uint64_t SequenceErrors = 0;
    TMonitorTime LastSeen{};
    TSourceState State = TSourceState::Active;
    int Slots = 0; // levels in its last level packet
    // While the source sends per-address priorities (start code 0xDD): its latest ones.
    std::shared_ptr<const TSlotPriorities> SlotPriorities;

    bool PerAddressPriority() const { return SlotPriorities != nullptr; }
    // Whether a receiver's output takes its levels at all: active, and not preview data.
    bool Live() const { return State == TSourceState::Active && !Preview; }
    // The priority slot 1..512 has at a receiver, or -1 where the source does not drive it.
    int SlotPriority(int slot) const;
};

// The levels a receiver would show: per slot, the highest priority wins, equal priorities merge highest level.
struct TMergedLevels {
    TDMXArray Levels{}; // slot 0 unused
    // Per slot 1..512: the winning source (index into the universe's Sources) or -1 for none, its priority, and
    // how many sources share that priority there (two and more merge highest-takes-precedence).
    std::array<std::int16_t, kDMXSlots + 1> Winner{};
    std::array<std::uint8_t, kDMXSlots + 1> Priority{};
    std::array<std::uint8_t, kDMXSlots + 1> Contenders{};
};

struct TMonitorUniverse {
    TMonitorProtocol Protocol = TMonitorProtocol::E131;
    std::uint16_t Universe = 0;
    // Chosen by the operator: listed even without sources, and merged.
    bool Watched = false;
    std::vector<TMonitorSource> Sources;        // in the order they were first heard
    std::shared_ptr<const TMergedLevels> Merge; // watched universes only
};

// A source's universe discovery listing, assembled from its pages.
struct TDiscoveredSource {
    TACNCID CID;
    QString Name;
    TEndpoint From;
    bool Ours = false;
    std::vector<std::uint16_t> Universes; // sorted, each once
    // Every page of the listing has arrived; Truncated: it has more pages than are kept.
    bool Complete = false;
    bool Truncated = false;
    TMonitorTime LastSeen{};
};

// How much the table keeps, whatever arrives. A new source past a bound takes the place of the longest-silent
// source that is no longer active; with none to give way, it is refused and counted.
struct TMonitorLimits {
    int SourcesPerUniverse = 64;
    int Sources = 1024;
    int DiscoverySources = 256;
    // Pages of one listing kept: 8 × 512 universes.
    int DiscoveryPages = 8;
};

// The sources table. Owned by one thread (the receiving worker); the UI sees copies of it.
class TMonitorTable {
public:
    // A discovery listing not renewed for this long (three of its intervals) is dropped.
    static constexpr std::chrono::seconds kDiscoveryTimeout = 3 * e131::kDiscoveryInterval;
    // Packets per second are counted over windows of this length.
    static constexpr std::chrono::seconds kRateWindow{1};

    explicit TMonitorTable(TMonitorLimits limits = {});

    // Our own E1.31 component identifier, and the endpoints our Art-Net leaves from: packets from them are ours.
    void SetOwnCID(const TACNCID& cid);
    void SetOwnArtnet(std::vector<TEndpoint> endpoints);
    // The universes the operator watches; sorted or not, repeats ignored.
    void SetWatched(TMonitorProtocol protocol, std::vector<std::uint16_t> universes);

    void TakeE131Data(TMonitorTime now, TEndpoint from, const TE131DataPacket& packet);
    void TakeE131Sync(TMonitorTime now, TEndpoint from, const TE131SyncPacket& packet);
    void TakeE131Discovery(TMonitorTime now, TEndpoint from, const TE131DiscoveryPage& page);
    void TakeArtDmx(TMonitorTime now, TEndpoint from, const TArtDmxPacket& packet);
    void TakeArtSync(TMonitorTime now, TEndpoint from);

    // Brings states and rates up to `now`: sources silent past their protocol's timeout are timed out, stale
    // listings dropped. Returns whether anything shown changed.
    bool Expire(TMonitorTime now);

    // Every universe with sources or watched, by protocol then number; merges for the watched ones.
    std::vector<TMonitorUniverse> Universes() const;
    // Sorted by CID.
    std::vector<TDiscoveredSource> Discovered() const;
    // The sync addresses that live E1.31 sources of watched universes name.
    std::vector<std::uint16_t> NamedSyncAddresses() const;
    // New sources refused because the table was full of active ones.
    std::uint64_t Refused() const { return fRefused; }
    int SourceCount() const { return fSourceCount; }
    // Whether any source is active: only then does time change what is shown.
    bool AnyActive() const;

private:
    struct Row {
        TMonitorSource Shown;
        TDMXArray Levels{};
        TMonitorTime FirstSeen{};
        TMonitorTime LastPriorities{};
        TMonitorTime LastSync{};
        TMonitorTime WindowStart{};
        std::uint32_t WindowPackets = 0;
        bool HasSequence = false;
        std::uint8_t LastSequence = 0;
        std::array<std::uint8_t, e131::kSourceNameSize> NameBytes{};
        std::size_t NameLength = 0;
    };
    using Key = std::uint32_t; // protocol << 16 | universe
    struct Listing {
        TDiscoveredSource Shown;
        std::vector<std::vector<std::uint16_t>> Pages;
        std::vector<bool> PagesSeen;
    };

    static Key key(TMonitorProtocol protocol, std::uint16_t universe)
    {
        return static_cast<Key>(protocol) << 16 | universe;
    }
    // The row of a source, found or made; null when the table is full of active sources.
    template <typename Matches>
    Row* row(TMonitorProtocol protocol, std::uint16_t universe, TMonitorTime now, const Matches& matches);
    // Makes room for one more row in `rows` (and in the table); false when nothing may give way.
    bool makeRoom(std::vector<Row>& rows);
    void count(Row& row, TMonitorTime now);
    // Applies the E1.31 ordering rule; false when the packet is to be dropped.
    bool inOrder(Row& row, std::uint8_t sequence);
    void setName(Row& row, std::span<const std::uint8_t> name);
    // Takes a level packet's slots; returns whether they differ from the last.
    bool takeLevels(Row& row, std::span<const std::uint8_t> slots);
    // Something that counts in universe `k`'s merge has changed.
    void stale(Key k);
    TMergedLevels merge(const std::vector<Row>& rows) const;

    TMonitorLimits fLimits;
    TACNCID fOwnCID;
    bool fOwnCIDSet = false;
    std::vector<TEndpoint> fOwnArtnet;
    std::vector<Key> fWatched; // sorted
    std::map<Key, std::vector<Row>> fRows;
    // The last merge of each watched universe, until something that counts in it changes.
    mutable std::map<Key, std::shared_ptr<const TMergedLevels>> fMerges;
    int fSourceCount = 0;
    std::uint64_t fRefused = 0;
    std::map<QUuid, Listing> fListings;
};
