/*
 * Tests TMonitorTable, which keeps a record per source and universe from received E1.31 and
 * Art-Net packets, merges levels as a receiver would, times sources out, counts rates and
 * assembles discovery listings. It also tests findConflicts and conflictText, which compare those
 * universes with what this program sends. Feed builds each packet with the sender-side builders
 * and parses it with readE131 or readArtDmx, so both paths must agree, then passes it to the
 * matching Take call. Time is never waited for: every call takes an explicit TMonitorTime counted
 * from kStart, and Expire applies timeouts at a given moment. Universes() returns a snapshot
 * vector that the tests inspect through universeOf and only.
 */
#include "engine/monitor_conflicts.h"
#include "engine/monitor_sources.h"

#include <QTest>

#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {
// The default time point. Tests count from it, and mergesAsAReceiver starts at +10 s so that a
// timed-out source placed 3 s earlier stays after kStart.
const TMonitorTime kStart{};

// Different n give different CIDs, and the same n always gives the same CID. That lets a test
// refer back to a source by its number, and cid(99) serves as our own.
TACNCID cid(int n)
{
    return cidFromUuid(QUuid(static_cast<uint>(0x1000 + n), 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                             static_cast<uchar>(n)));
}

const TACNCID kOwnCID = cid(99);

// One E1.31 source as a test describes it.
struct Source {
    // Data rows build sources by position: priority, levels, per-address priorities, then the
    // preview, terminated, timed-out and ours flags. So {150, full, {}, false, false, true} is a
    // timed-out source at 150.
    Source(int priority, std::vector<int> levels, std::vector<int> slotPriorities = {}, bool preview = false,
           bool terminated = false, bool timedOut = false, bool ours = false)
        : Priority(priority)
        , Levels(std::move(levels))
        , SlotPriorities(std::move(slotPriorities))
        , Preview(preview)
        , Terminated(terminated)
        , TimedOut(timedOut)
        , Ours(ours)
    {
    }

    int Priority;
    std::vector<int> Levels;
    std::vector<int> SlotPriorities; // sent as a 0xDD packet when not empty
    bool Preview;
    bool Terminated;
    bool TimedOut; // heard only long ago
    // When set, the source is sent with kOwnCID, which the tests give the table as our own CID.
    bool Ours;
};
using Sources = std::vector<Source>;

// Builds a packet the way a sender does and reads it the way the monitor does.
class Feed {
public:
    // Keeps a reference only, so the table must outlive the feed.
    explicit Feed(TMonitorTable& table)
        : fTable(table)
    {
    }

    void data(TMonitorTime now, const TACNCID& id, std::uint16_t universe, std::uint8_t sequence,
              const std::vector<int>& values, int priority = 100, std::uint8_t startCode = 0, std::uint8_t options = 0,
              std::uint16_t syncAddress = 0, const char* name = "Desk", std::uint32_t address = 0x7F000002u)
    {
        TSACNSource source;
        source.CID = id;
        source.Name = QByteArray(name);
        source.Priority = static_cast<std::uint8_t>(priority);
        source.StartCode = startCode;
        source.SyncAddress = syncAddress;
        TDMXArray levels{};
        for (std::size_t i = 0; i < values.size(); ++i)
            levels[i + 1] = static_cast<std::uint8_t>(values[i]);
        std::array<std::uint8_t, e131::kMaxPacketSize> packet{};
        const std::size_t length =
            buildSACNPacket(source, universe, sequence, levels, static_cast<int>(values.size()), packet, options);
        TE131Packet read;
        QCOMPARE(readE131({packet.data(), length}, &read), TE131Error::None);
        // std::get expects the data alternative of the parsed packet and would throw on any other.
        fTable.TakeE131Data(now, {address, 5568}, std::get<TE131DataPacket>(read));
    }

    void sync(TMonitorTime now, const TACNCID& id, std::uint16_t syncAddress)
    {
        std::array<std::uint8_t, e131::kSyncPacketSize> packet{};
        // A sync packet with sequence 0, from the same default sender address as data().
        buildSyncPacket(id, 0, syncAddress, packet);
        TE131Packet read;
        QCOMPARE(readE131(packet, &read), TE131Error::None);
        fTable.TakeE131Sync(now, {0x7F000002u, 5568}, std::get<TE131SyncPacket>(read));
    }

    void discovery(TMonitorTime now, const TACNCID& id, std::uint8_t page, std::uint8_t lastPage,
                   const std::vector<std::uint16_t>& universes)
    {
        TSACNSource source;
        source.CID = id;
        source.Name = QByteArray("Desk");
        std::array<std::uint8_t, e131::kMaxDiscoveryPacketSize> packet{};
        const std::size_t length = buildDiscoveryPacket(source, universes, packet);
        // The page fields are overwritten after building. A test can then present one page's
        // universes as any page number of any total.
        packet[e131::kDiscoveryPageOffset] = page;
        packet[e131::kDiscoveryLastPageOffset] = lastPage;
        TE131Packet read;
        QCOMPARE(readE131({packet.data(), length}, &read), TE131Error::None);
        fTable.TakeE131Discovery(now, {0x7F000002u, 5568}, std::get<TE131DiscoveryPage>(read));
    }

    // The sender endpoint is a parameter, so tests can pose as several controllers, or as this
    // program's own Art-Net endpoint.
    void artDmx(TMonitorTime now, TEndpoint from, std::uint16_t portAddress, std::uint8_t sequence,
                const std::vector<int>& values)
    {
        TDMXArray frame{};
        for (std::size_t i = 0; i < values.size(); ++i)
            frame[i + 1] = static_cast<std::uint8_t>(values[i]);
        std::array<std::uint8_t, artnet::kMaxDmxPacketSize> packet{};
        const std::size_t length = buildArtDmx(sequence, portAddress, frame, static_cast<int>(values.size()), packet);
        TArtDmxPacket read;
        QCOMPARE(readArtDmx({packet.data(), length}, &read), TArtnetError::None);
        fTable.TakeArtDmx(now, from, read);
    }

    // Every source of `sources` on `universe`, the timed-out ones long before `now`.
    void sources(TMonitorTime now, std::uint16_t universe, const Sources& sources)
    {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const Source& s = sources[i];
            // Timed-out sources are stamped 3 s before now, which is past the E1.31 timeout that
            // timesSourcesOutByProtocol shows as 2.5 s. The Expire at the end then marks them
            // timed out.
            const TMonitorTime when = s.TimedOut ? now - 3s : now;
            // Source i is cid(i) named "Desk i", so conflict texts name "Desk 0", "Desk 1" and so
            // on. A source marked as ours uses kOwnCID instead.
            const TACNCID id = s.Ours ? kOwnCID : cid(static_cast<int>(i));
            const std::string name = "Desk " + std::to_string(i);
            data(when, id, universe, 1, s.Levels, s.Priority, 0,
                 static_cast<std::uint8_t>((s.Preview ? e131::kOptionPreview : 0) |
                                           (s.Terminated ? e131::kOptionStreamTerminated : 0)),
                 0, name.c_str());
            // The per-address priority packet carries sequence 2, after the levels packet's 1, and
            // is sent only for sources that have per-address priorities.
            if (!s.SlotPriorities.empty())
                data(when, id, universe, 2, s.SlotPriorities, s.Priority, e131::kStartCodePerAddressPriority, 0, 0,
                     name.c_str());
        }
        fTable.Expire(now);
    }

private:
    TMonitorTable& fTable;
};

// Linear search. The returned pointer points into universes, so callers keep that vector in a
// local for as long as they use the pointer.
const TMonitorUniverse* universeOf(const std::vector<TMonitorUniverse>& universes, TMonitorProtocol protocol,
                                   std::uint16_t number)
{
    for (const TMonitorUniverse& u : universes)
        if (u.Protocol == protocol && u.Universe == number)
            return &u;
    return nullptr;
}

// Returns a copy of the single source. A default TMonitorSource comes back when the universe is
// missing or does not have exactly one source, so the caller's checks then fail on its default
// fields.
TMonitorSource only(const TMonitorTable& table, TMonitorProtocol protocol, std::uint16_t number)
{
    const std::vector<TMonitorUniverse> universes = table.Universes();
    const TMonitorUniverse* u = universeOf(universes, protocol, number);
    if (!u || u->Sources.size() != 1)
        return {};
    return u->Sources.front();
}

// Reduces conflicts to their kinds so that a whole list can be compared with one QCOMPARE.
std::vector<TConflictKind> kinds(const std::vector<TMonitorConflict>& conflicts)
{
    std::vector<TConflictKind> result;
    for (const TMonitorConflict& c : conflicts)
        result.push_back(c.Kind);
    return result;
}
} // namespace

// These registrations let vectors and Sources serve as QTest columns.
Q_DECLARE_METATYPE(Sources)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<TConflictKind>)

class TestMonitorSources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mergesAsAReceiver_data()
    {
        QTest::addColumn<Sources>("sources");
        QTest::addColumn<std::vector<int>>("levels");     // slots 1..4
        QTest::addColumn<std::vector<int>>("winners");    // index of the winning source, -1 none
        QTest::addColumn<std::vector<int>>("contenders"); // sources at the winning priority

        // A single source wins every slot at index 0, with one contender.
        QTest::newRow("one source: its levels") << Sources{{100, {10, 20, 30, 40}}} << std::vector<int>{10, 20, 30, 40}
                                                << std::vector<int>{0, 0, 0, 0} << std::vector<int>{1, 1, 1, 1};
        // With no source, every slot is 0 with winner -1 and no contenders.
        QTest::newRow("no source: nothing") << Sources{} << std::vector<int>{0, 0, 0, 0}
                                            << std::vector<int>{-1, -1, -1, -1} << std::vector<int>{0, 0, 0, 0};
        // Priority 150 beats 100 whatever the levels, so source 1 wins every slot with 10 even
        // though source 0 sends 200.
        QTest::newRow("the higher priority wins with lower levels")
            << Sources{{100, {200, 200, 200, 200}}, {150, {10, 10, 10, 10}}} << std::vector<int>{10, 10, 10, 10}
            << std::vector<int>{1, 1, 1, 1} << std::vector<int>{1, 1, 1, 1};
        // At equal priority the highest level wins each slot: slot 1 gets 50 from source 1 and
        // slot 2 gets 200 from source 0. On a tie, as in slots 3 and 4, the lower index (source 0)
        // is the winner.
        QTest::newRow("equal priorities: the highest level of each slot")
            << Sources{{100, {10, 200, 30, 0}}, {100, {50, 20, 30, 0}}} << std::vector<int>{50, 200, 30, 0}
            << std::vector<int>{1, 0, 0, 0} << std::vector<int>{2, 2, 2, 2};
        // The source at 100 is outranked everywhere. Between the two at 120, source 1's 60 wins
        // slot 2 and source 2's 20 beats 10 on the rest.
        QTest::newRow("three sources, two at the top merge between themselves")
            << Sources{{100, {250, 250, 250, 250}}, {120, {10, 60, 10, 10}}, {120, {20, 20, 20, 20}}}
            << std::vector<int>{20, 60, 20, 20} << std::vector<int>{2, 1, 2, 2} << std::vector<int>{2, 2, 2, 2};
        QTest::newRow("priority 0 is still a priority") << Sources{{0, {5, 5, 5, 5}}} << std::vector<int>{5, 5, 5, 5}
                                                        << std::vector<int>{0, 0, 0, 0} << std::vector<int>{1, 1, 1, 1};
        // Priorities 255 and 200 both count as 200, so both contend and the higher level, 9, wins.
        QTest::newRow("a priority above 200 counts as 200")
            << Sources{{255, {9, 9, 9, 9}}, {200, {1, 1, 1, 1}}} << std::vector<int>{9, 9, 9, 9}
            << std::vector<int>{0, 0, 0, 0} << std::vector<int>{2, 2, 2, 2};
        // Source 0 outranks source 1 but sends only slots 1 and 2, so slots 3 and 4 fall to source
        // 1.
        QTest::newRow("a shorter packet drives only its slots")
            << Sources{{150, {9, 9}}, {100, {1, 1, 1, 1}}} << std::vector<int>{9, 9, 1, 1}
            << std::vector<int>{0, 0, 1, 1} << std::vector<int>{1, 1, 1, 1};
        // Source 1 sends at 50 with per-address priorities 0, 200, 60, 0. Slot 1 at 0 is given up,
        // so source 0 wins it. Slot 2 at 200 beats 100, giving 200. Slot 3 at 60 loses to 100, and
        // slot 4 at 0 is given up.
        QTest::newRow("per-address priority 0 leaves the slot to others, 200 takes it over a higher packet priority")
            << Sources{{100, {1, 1, 1, 1}}, {50, {200, 200, 200, 200}, {0, 200, 60, 0}}}
            << std::vector<int>{1, 200, 1, 1} << std::vector<int>{0, 1, 0, 0} << std::vector<int>{1, 1, 1, 1};
        // Per-address priorities cover only slots 1 and 2. Source 1 drives those at 150, and
        // source 0 takes slots 3 and 4.
        QTest::newRow("per-address priorities shorter than the levels leave the rest unsourced")
            << Sources{{100, {3, 3, 3, 3}}, {150, {8, 8, 8, 8}, {150, 150}}} << std::vector<int>{8, 8, 3, 3}
            << std::vector<int>{1, 1, 0, 0} << std::vector<int>{1, 1, 1, 1};
        // 255 per address counts as 200, which ties source 0's 200. Both contend, and the higher
        // level 8 wins.
        QTest::newRow("per-address priority above 200 counts as 200")
            << Sources{{200, {3, 3, 3, 3}}, {100, {8, 8, 8, 8}, {255, 255, 255, 255}}} << std::vector<int>{8, 8, 8, 8}
            << std::vector<int>{1, 1, 1, 1} << std::vector<int>{2, 2, 2, 2};
        QTest::newRow("preview data is not merged")
            << Sources{{100, {1, 1, 1, 1}}, {200, {9, 9, 9, 9}, {}, true}} << std::vector<int>{1, 1, 1, 1}
            << std::vector<int>{0, 0, 0, 0} << std::vector<int>{1, 1, 1, 1};
        QTest::newRow("a terminated source is not merged")
            << Sources{{100, {1, 1, 1, 1}}, {200, {9, 9, 9, 9}, {}, false, true}} << std::vector<int>{1, 1, 1, 1}
            << std::vector<int>{0, 0, 0, 0} << std::vector<int>{1, 1, 1, 1};
        QTest::newRow("a timed-out source is not merged")
            << Sources{{200, {9, 9, 9, 9}, {}, false, false, true}, {100, {1, 1, 1, 1}}} << std::vector<int>{1, 1, 1, 1}
            << std::vector<int>{1, 1, 1, 1} << std::vector<int>{1, 1, 1, 1};
        // Source 0 is ours. Where the foreign source sends 0 (slots 2 and 4), our 1 wins;
        // elsewhere its 2 wins.
        QTest::newRow("our own packets take part, as at any receiver")
            << Sources{{100, {1, 1, 1, 1}, {}, false, false, false, true}, {100, {2, 0, 2, 0}}}
            << std::vector<int>{2, 1, 2, 1} << std::vector<int>{1, 0, 1, 0} << std::vector<int>{2, 2, 2, 2};
    }

    void mergesAsAReceiver()
    {
        QFETCH(Sources, sources);
        QFETCH(std::vector<int>, levels);
        QFETCH(std::vector<int>, winners);
        QFETCH(std::vector<int>, contenders);
        TMonitorTable table;
        table.SetOwnCID(kOwnCID);
        // Watching universe 1 is what gives its snapshot a merge to compare.
        table.SetWatched(TMonitorProtocol::E131, {1});
        Feed(table).sources(kStart + 10s, 1, sources);

        const std::vector<TMonitorUniverse> universes = table.Universes();
        QCOMPARE(universes.size(), std::size_t{1});
        QVERIFY(universes.front().Watched);
        const TMergedLevels& merged = *universes.front().Merge;
        for (int slot = 1; slot <= 4; ++slot) {
            const auto s = static_cast<std::size_t>(slot);
            // Slots are numbered from 1, while the expected vectors are 0-based, hence s - 1.
            QCOMPARE(static_cast<int>(merged.Levels[s]), levels[s - 1]);
            QCOMPARE(static_cast<int>(merged.Winner[s]), winners[s - 1]);
            QCOMPARE(static_cast<int>(merged.Contenders[s]), contenders[s - 1]);
        }
    }

    // The merge is kept between snapshots while nothing that counts in it changes; each change below must show.
    void mergeFollowsEveryChange()
    {
        TMonitorTable table;
        table.SetWatched(TMonitorProtocol::E131, {1});
        Feed feed(table);
        const auto levelOf = [&table](int slot) {
            return static_cast<int>(table.Universes().front().Merge->Levels[static_cast<std::size_t>(slot)]);
        };
        feed.data(kStart, cid(1), 1, 1, {10, 10}, 100);
        QCOMPARE(levelOf(1), 10);
        const auto unchanged = table.Universes().front().Merge;
        feed.data(kStart + 20ms, cid(1), 1, 2, {10, 10}, 100);
        // Frame 2 repeats frame 1's levels, so the merge handed out must equal the one taken
        // before.
        QCOMPARE(table.Universes().front().Merge, unchanged); // a repeated frame merges nothing anew
        feed.data(kStart + 40ms, cid(1), 1, 3, {20, 10}, 100);
        QCOMPARE(levelOf(1), 20); // new levels
        feed.data(kStart + 60ms, cid(1), 1, 4, {20}, 100);
        // The one-slot packet leaves slot 2 unsent, so it drops to 0.
        QCOMPARE(levelOf(2), 0); // fewer slots
        // cid(2) at 90 loses slot 1 to cid(1)'s 100 but is the only source for slot 2.
        feed.data(kStart + 80ms, cid(2), 1, 1, {50, 50}, 90);
        QCOMPARE(levelOf(2), 50); // a new source
        QCOMPARE(levelOf(1), 20);
        feed.data(kStart + 100ms, cid(2), 1, 2, {50, 50}, 110);
        QCOMPARE(levelOf(1), 50); // a priority raised
        feed.data(kStart + 120ms, cid(2), 1, 3, {50, 50}, 110, 0, e131::kOptionPreview);
        QCOMPARE(levelOf(1), 20); // preview data
        feed.data(kStart + 140ms, cid(2), 1, 4, {50, 50}, 110);
        QCOMPARE(levelOf(1), 50);
        // Per-address priorities of 0 give up both slots, so cid(1) wins slot 1 again.
        feed.data(kStart + 160ms, cid(2), 1, 5, {0, 0}, 110, e131::kStartCodePerAddressPriority);
        QCOMPARE(levelOf(1), 20); // per-address priorities giving the slots up
        // Both sources are renewed at 2 s. cid(2)'s per-address priorities, last sent at 160 ms,
        // are more than 2.5 s old by 2700 ms and lapse. cid(2) then merges at its packet priority
        // of 110 and wins again.
        feed.data(kStart + 2s, cid(1), 1, 5, {20}, 100);
        feed.data(kStart + 2s, cid(2), 1, 6, {50, 50}, 110);
        table.Expire(kStart + 2700ms);
        QCOMPARE(levelOf(1), 50); // their time out
        // A packet with the terminated option ends cid(2)'s stream, so cid(1)'s 20 returns.
        feed.data(kStart + 2800ms, cid(2), 1, 7, {50, 50}, 110, 0, e131::kOptionStreamTerminated);
        QCOMPARE(levelOf(1), 20); // a stream ended
        // cid(1) was last heard at 2 s, which is 3 s before this Expire and past its timeout. No
        // source is left, so the slot falls to 0.
        table.Expire(kStart + 5s);
        QCOMPARE(levelOf(1), 0); // the last source timed out
    }

    void findsTheConflictsOfOurUniverses_data()
    {
        QTest::addColumn<Sources>("sources");
        QTest::addColumn<std::uint16_t>("universe");
        QTest::addColumn<std::vector<TConflictKind>>("expected");
        QTest::addColumn<QStringList>("texts");
        // 512 slots of level 7: every slot of a full universe.
        const std::vector<int> full(512, 7);
        using K = TConflictKind;

        QTest::newRow("a foreign source above ours: our levels lose")
            << Sources{{150, full}} << std::uint16_t{1} << std::vector<K>{K::Outranked}
            << QStringList{
                   QStringLiteral("Universe 1: our levels lose to \"Desk 0\" (127.0.0.2) at priority 150 (ours 100)")};
        QTest::newRow("a foreign source at our priority: receivers merge")
            << Sources{{100, full}} << std::uint16_t{1} << std::vector<K>{K::SamePriority}
            << QStringList{QStringLiteral(
                   "Universe 1: \"Desk 0\" (127.0.0.2) sends at our priority 100; receivers merge the highest levels")};
        QTest::newRow("a foreign source below ours: none")
            << Sources{{99, full}} << std::uint16_t{1} << std::vector<K>{} << QStringList{};
        QTest::newRow("our own packets seen again: none") << Sources{{200, full, {}, false, false, false, true}}
                                                          << std::uint16_t{1} << std::vector<K>{} << QStringList{};
        // When a conflict covers fewer slots than the whole universe, the text adds "on N of our
        // 512 slots".
        QTest::newRow("above ours on 24 slots only")
            << Sources{{150, std::vector<int>(24, 7)}} << std::uint16_t{1} << std::vector<K>{K::Outranked}
            << QStringList{QStringLiteral(
                   "Universe 1: our levels lose to \"Desk 0\" (127.0.0.2) at priority 150 (ours 100) on 24 of our "
                   "512 slots")};
        // Only slots 2 (180) and 4 (120) beat our 100. The text names the highest priority, 180.
        // Slots with per-address priority 0, and those beyond the four listed, are unsourced.
        QTest::newRow("per-address priority above ours on two slots, unsourced elsewhere")
            << Sources{{100, full, {0, 180, 0, 120}}} << std::uint16_t{1} << std::vector<K>{K::Outranked}
            << QStringList{QStringLiteral(
                   "Universe 1: our levels lose to \"Desk 0\" (127.0.0.2) at priority 180 (ours 100) on 2 of our 512 "
                   "slots")};
        // Desk 0 outranks us on its 10 slots. Desk 1's same-priority conflict counts only the 502
        // slots Desk 0 does not already take.
        QTest::newRow("one above on ten slots, one at ours on the rest")
            << Sources{{150, std::vector<int>(10, 7)}, {100, full}} << std::uint16_t{1}
            << std::vector<K>{K::Outranked, K::SamePriority}
            << QStringList{QStringLiteral("Universe 1: our levels lose to \"Desk 0\" (127.0.0.2) at priority 150 "
                                          "(ours 100) on 10 of our 512 slots"),
                           QStringLiteral("Universe 1: \"Desk 1\" (127.0.0.2) sends at our priority 100; receivers "
                                          "merge the highest levels on 502 of our 512 slots")};
        // Both outranking sources go into one conflict text, which names the highest priority,
        // 160.
        QTest::newRow("two foreign sources above ours are both named")
            << Sources{{150, full}, {160, full}} << std::uint16_t{1} << std::vector<K>{K::Outranked}
            << QStringList{QStringLiteral("Universe 1: our levels lose to \"Desk 0\" (127.0.0.2), \"Desk 1\" "
                                          "(127.0.0.2) at priority 160 (ours 100)")};
        QTest::newRow("preview data above ours: none")
            << Sources{{150, full, {}, true}} << std::uint16_t{1} << std::vector<K>{} << QStringList{};
        QTest::newRow("a terminated source above ours: none")
            << Sources{{150, full, {}, false, true}} << std::uint16_t{1} << std::vector<K>{} << QStringList{};
        QTest::newRow("a timed-out source above ours: none")
            << Sources{{150, full, {}, false, false, true}} << std::uint16_t{1} << std::vector<K>{} << QStringList{};
        // The source sends universe 3, which is not in our {1, 2}, so there is no conflict.
        QTest::newRow("a universe we do not send: none")
            << Sources{{150, full}} << std::uint16_t{3} << std::vector<K>{} << QStringList{};
    }

    void findsTheConflictsOfOurUniverses()
    {
        QFETCH(Sources, sources);
        QFETCH(std::uint16_t, universe);
        QFETCH(std::vector<TConflictKind>, expected);
        QFETCH(QStringList, texts);
        TMonitorTable table;
        table.SetOwnCID(kOwnCID);
        Feed(table).sources(kStart + 10s, universe, sources);
        TOwnOutput own;
        own.E131Universes = {1, 2};
        own.E131Priority = 100;
        const std::vector<TMonitorUniverse> universes = table.Universes();
        // Passing nullptr for nodes leaves out every check that needs an Art-Net poll.
        const std::vector<TMonitorConflict> conflicts = findConflicts(own, universes, nullptr);
        QCOMPARE(kinds(conflicts), expected);
        QStringList shown;
        for (const TMonitorConflict& c : conflicts)
            shown << conflictText(c);
        QCOMPARE(shown, texts);
    }

    void findsArtnetConflicts()
    {
        TMonitorTable table;
        const TEndpoint own{0x7F000001u, 6454};
        // For Art-Net, our own packets are recognised by this exact endpoint.
        table.SetOwnArtnet({own});
        Feed feed(table);
        const TMonitorTime now = kStart + 10s;
        feed.artDmx(now, {0x7F000002u, 6454}, 5, 1, {1, 2});
        feed.artDmx(now, {0x7F000003u, 6454}, 5, 1, {3, 4});
        feed.artDmx(now, {0x7F000002u, 6454}, 1, 1, {1, 2});
        feed.artDmx(now, own, 2, 1, {1, 2});
        // This controller was last heard 5 s before now. That is past the Art-Net timeout (the 4 s
        // that timesSourcesOutByProtocol shows), so after Expire only we send Port-Address 2.
        feed.artDmx(now - 5s, {0x7F000004u, 6454}, 2, 1, {1, 2});
        table.Expire(now);

        TOwnOutput output;
        output.ArtnetPortAddresses = {2, 1, 7};
        TArtnetNodeReply node;
        // The poll reports nodes outputting 1 and 2, so 7, which we send, is flagged.
        node.Outputs = {1, 2};
        const std::vector<TArtnetNodeReply> nodes{node};
        const std::vector<TMonitorUniverse> universes = table.Universes();
        QStringList shown;
        for (const TMonitorConflict& c : findConflicts(output, universes, &nodes))
            shown << conflictText(c);
        // 7: sent, no node outputs it. 1: a foreign controller beside us. 2: only us, the other one timed out.
        // 5: two foreign controllers.
        QCOMPARE(shown, (QStringList{QStringLiteral("Port-Address 7: no Art-Net node outputs it"),
                                     QStringLiteral("Port-Address 1: sent by 2 controllers (this tester, 127.0.0.2)"),
                                     QStringLiteral("Port-Address 5: sent by 2 controllers (127.0.0.2, 127.0.0.3)")}));
        // Without a poll nothing says which Port-Addresses nodes output.
        QCOMPARE(findConflicts(output, universes, nullptr).size(), std::size_t{2});
    }

    void dropsPacketsOutOfOrder_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("taken");
        // A packet is dropped when its sequence number is 0 to 19 behind the last, counted modulo
        // 256. It is taken otherwise, since it starts a new run or follows lost packets.
        QTest::newRow("the next number") << 10 << 11 << true;
        QTest::newRow("the same number again") << 10 << 10 << false;
        QTest::newRow("one behind") << 10 << 9 << false;
        QTest::newRow("19 behind") << 30 << 11 << false;
        QTest::newRow("20 behind is a new run") << 30 << 10 << true;
        QTest::newRow("255 then 0 wraps") << 255 << 0 << true;
        // Across the wrap, 255 after 1 is 2 behind modulo 256, so it is dropped. 0 after 255 is
        // one ahead and is taken.
        QTest::newRow("2 behind across the wrap") << 1 << 255 << false;
        QTest::newRow("far ahead (lost packets)") << 10 << 110 << true;
    }

    void dropsPacketsOutOfOrder()
    {
        QFETCH(int, last);
        QFETCH(int, next);
        QFETCH(bool, taken);
        TMonitorTable table;
        Feed feed(table);
        feed.data(kStart, cid(1), 1, static_cast<std::uint8_t>(last), {10});
        feed.data(kStart + 20ms, cid(1), 1, static_cast<std::uint8_t>(next), {20});
        // Watching is set only after both packets, yet the snapshot must still reflect them.
        table.SetWatched(TMonitorProtocol::E131, {1});
        const TMonitorUniverse universe = table.Universes().front();
        // Packets counts both packets either way. Only the second one's level shows whether it was
        // taken.
        QCOMPARE(universe.Sources.front().SequenceErrors, std::uint64_t{taken ? 0u : 1u});
        QCOMPARE(universe.Sources.front().Packets, std::uint64_t{2});
        QCOMPARE(universe.Merge->Levels[1], std::uint8_t{static_cast<std::uint8_t>(taken ? 20 : 10)});
    }

    void timesSourcesOutByProtocol()
    {
        TMonitorTable table;
        Feed feed(table);
        feed.data(kStart, cid(1), 1, 1, {1});
        feed.artDmx(kStart, {0x7F000002u, 6454}, 1, 1, {1, 2});
        // The E1.31 timeout is 2.5 s: still active at exactly 2500 ms, timed out at 2501 ms.
        // Expire returns true when it changed a source's state.
        table.Expire(kStart + 2500ms);
        QCOMPARE(only(table, TMonitorProtocol::E131, 1).State, TSourceState::Active);
        QVERIFY(table.Expire(kStart + 2501ms));
        QCOMPARE(only(table, TMonitorProtocol::E131, 1).State, TSourceState::TimedOut);
        QCOMPARE(only(table, TMonitorProtocol::Artnet, 1).State, TSourceState::Active);
        // Art-Net sources time out later, after 4 s, so the same Expire sequence leaves the
        // Art-Net source active until 4001 ms.
        table.Expire(kStart + 4001ms);
        QCOMPARE(only(table, TMonitorProtocol::Artnet, 1).State, TSourceState::TimedOut);
        QVERIFY(!table.AnyActive());

        // Back after a silence: a new stream, whose numbering starts afresh (1 again is no error).
        feed.data(kStart + 5s, cid(1), 1, 1, {9});
        const TMonitorSource back = only(table, TMonitorProtocol::E131, 1);
        QCOMPARE(back.State, TSourceState::Active);
        QCOMPARE(back.SequenceErrors, std::uint64_t{0});
    }

    void endsStreamsThatTerminate()
    {
        TMonitorTable table;
        table.SetWatched(TMonitorProtocol::E131, {1});
        Feed feed(table);
        feed.data(kStart, cid(1), 1, 1, {50});
        // Three terminating packets with sequence numbers continuing 2 to 4, so there are no
        // sequence errors. Their level 0 must not enter the merge, hence winner -1.
        for (std::uint8_t n = 2; n <= 4; ++n)
            feed.data(kStart + 10ms * n, cid(1), 1, n, {0}, 100, 0, e131::kOptionStreamTerminated);
        TMonitorUniverse universe = table.Universes().front();
        QCOMPARE(universe.Sources.front().State, TSourceState::Terminated);
        QCOMPARE(universe.Sources.front().SequenceErrors, std::uint64_t{0});
        QCOMPARE(universe.Merge->Winner[1], std::int16_t{-1});
        // Its terminating packets' levels were never taken; it is live again when it sends again.
        feed.data(kStart + 1s, cid(1), 1, 9, {60});
        universe = table.Universes().front();
        QCOMPARE(universe.Sources.front().State, TSourceState::Active);
        QCOMPARE(universe.Merge->Levels[1], std::uint8_t{60});
    }

    void knowsOurOwnPackets()
    {
        TMonitorTable table;
        table.SetOwnCID(kOwnCID);
        const TEndpoint ownArtnet{0x7F000001u, 40000};
        table.SetOwnArtnet({ownArtnet});
        Feed feed(table);
        // E1.31 packets are ours by CID, whatever name they carry. Ours shows as "this tester"; a
        // foreign source shows its name and address.
        feed.data(kStart, kOwnCID, 1, 1, {1}, 100, 0, 0, 0, "Orvel_Tester");
        feed.data(kStart, cid(1), 1, 1, {1}, 100, 0, 0, 0, "Desk");
        feed.artDmx(kStart, ownArtnet, 1, 1, {1, 2});
        // Same address as ours but another port, so it is a separate controller. An Art-Net
        // source's text is its address alone.
        feed.artDmx(kStart, {0x7F000001u, 40001}, 1, 1, {1, 2});
        const std::vector<TMonitorUniverse> universes = table.Universes();
        const TMonitorUniverse* e131 = universeOf(universes, TMonitorProtocol::E131, 1);
        QVERIFY(e131->Sources[0].Ours);
        QCOMPARE(sourceText(e131->Sources[0]), QStringLiteral("this tester"));
        QVERIFY(!e131->Sources[1].Ours);
        QCOMPARE(sourceText(e131->Sources[1]), QStringLiteral("\"Desk\" (127.0.0.2)"));
        const TMonitorUniverse* art = universeOf(universes, TMonitorProtocol::Artnet, 1);
        QVERIFY(art->Sources[0].Ours);
        // Another program on our own machine is another controller.
        QVERIFY(!art->Sources[1].Ours);
        QCOMPARE(sourceText(art->Sources[1]), QStringLiteral("127.0.0.1"));
    }

    void staysWithinItsBounds()
    {
        TMonitorLimits limits;
        // At most 2 sources per universe and 3 in the whole table.
        limits.SourcesPerUniverse = 2;
        limits.Sources = 3;
        TMonitorTable table(limits);
        Feed feed(table);
        feed.data(kStart, cid(1), 1, 1, {1});
        feed.data(kStart + 1s, cid(2), 1, 1, {1});
        // A third on the same universe while both are active: refused.
        feed.data(kStart + 2s, cid(3), 1, 1, {1});
        QCOMPARE(table.Refused(), std::uint64_t{1});
        QCOMPARE(table.SourceCount(), 2);
        // Once one has timed out, the newcomer takes its place.
        table.Expire(kStart + 3600ms);
        feed.data(kStart + 3700ms, cid(2), 1, 2, {1}); // back again, active
        feed.data(kStart + 3800ms, cid(3), 1, 1, {1});
        std::vector<TMonitorUniverse> universes = table.Universes();
        QCOMPARE(universes.front().Sources.size(), std::size_t{2});
        QVERIFY(universes.front().Sources[0].CID == cid(2));
        QVERIFY(universes.front().Sources[1].CID == cid(3));
        // The table as a whole: one more fits on another universe, then the oldest silent one anywhere goes.
        feed.data(kStart + 4s, cid(4), 2, 1, {1});
        // cid(4) makes three sources in the table. cid(5) is refused because all three were heard
        // within the last 0.3 s and are active.
        feed.data(kStart + 4s, cid(5), 3, 1, {1});
        QCOMPARE(table.Refused(), std::uint64_t{2});
        // Everything has timed out: the source silent longest anywhere (cid(2), last heard at 3.7 s) goes.
        table.Expire(kStart + 7s);
        // At 7 s, cid(2) (3.7 s), cid(3) (3.8 s) and cid(4) (4 s) are all timed out. cid(2),
        // silent longest, is replaced, so universe 1 keeps only cid(3).
        feed.data(kStart + 7s, cid(5), 3, 1, {1});
        QCOMPARE(table.SourceCount(), 3);
        universes = table.Universes();
        QCOMPARE(universeOf(universes, TMonitorProtocol::E131, 1)->Sources.size(), std::size_t{1});
        QVERIFY(universeOf(universes, TMonitorProtocol::E131, 1)->Sources.front().CID == cid(3));
        QVERIFY(universeOf(universes, TMonitorProtocol::E131, 3) != nullptr);
    }

    void countsPacketsPerSecond()
    {
        TMonitorTable table;
        Feed feed(table);
        // 44 packets 22 ms apart span 0 to 946 ms, all inside the first second. The rate at 1 s is
        // therefore 44, and the next second, with no packets, gives 0.
        for (int n = 0; n < 44; ++n)
            feed.data(kStart + n * 22ms, cid(1), 1, static_cast<std::uint8_t>(n), {1});
        table.Expire(kStart + 1s);
        QCOMPARE(only(table, TMonitorProtocol::E131, 1).PacketsPerSecond, 44.0);
        QCOMPARE(only(table, TMonitorProtocol::E131, 1).Packets, std::uint64_t{44});
        table.Expire(kStart + 2s);
        QCOMPARE(only(table, TMonitorProtocol::E131, 1).PacketsPerSecond, 0.0);
    }

    void fallsBackWhenPrioritiesStop()
    {
        TMonitorTable table;
        Feed feed(table);
        // A per-address packet with priorities 9, 9, then levels, makes slot 1's priority 9.
        feed.data(kStart, cid(1), 1, 1, {9, 9}, 100, e131::kStartCodePerAddressPriority);
        feed.data(kStart, cid(1), 1, 2, {9, 9});
        QVERIFY(only(table, TMonitorProtocol::E131, 1).PerAddressPriority());
        QCOMPARE(only(table, TMonitorProtocol::E131, 1).SlotPriority(1), 9);
        // At 2 s only levels are sent. By 2600 ms the priorities from 0 s are past 2.5 s, so the
        // source stays active and slot 1 falls back to the packet priority, 100.
        feed.data(kStart + 2s, cid(1), 1, 3, {9, 9});
        table.Expire(kStart + 2600ms);
        const TMonitorSource source = only(table, TMonitorProtocol::E131, 1);
        QCOMPARE(source.State, TSourceState::Active);
        QVERIFY(!source.PerAddressPriority());
        QCOMPARE(source.SlotPriority(1), 100);
    }

    void followsSynchronization()
    {
        TMonitorTable table;
        table.SetWatched(TMonitorProtocol::E131, {1, 2});
        Feed feed(table);
        feed.data(kStart, cid(1), 1, 1, {1}, 100, 0, 0, 9);
        feed.data(kStart, cid(1), 2, 1, {1}, 100, 0, 0, 9);
        // A sync address of 0 names none, so only 9 is listed.
        feed.data(kStart, cid(2), 2, 1, {1}, 100, 0, 0, 0);
        QCOMPARE(table.NamedSyncAddresses(), std::vector<std::uint16_t>{9});
        QCOMPARE(only(table, TMonitorProtocol::E131, 1).SyncAddress, std::uint16_t{9});
        QVERIFY(!only(table, TMonitorProtocol::E131, 1).SyncSeen);
        feed.sync(kStart + 10ms, cid(1), 9);
        feed.sync(kStart + 10ms, cid(2), 9); // another source's synchronization says nothing of cid(1)'s
        std::vector<TMonitorUniverse> universes = table.Universes();
        QVERIFY(universeOf(universes, TMonitorProtocol::E131, 1)->Sources[0].SyncSeen);
        QVERIFY(universeOf(universes, TMonitorProtocol::E131, 2)->Sources[0].SyncSeen);
        QVERIFY(!universeOf(universes, TMonitorProtocol::E131, 2)->Sources[1].SyncSeen);
        // The data renews the source at 2 s, but no sync packet has come since 10 ms. By 2600 ms,
        // SyncSeen has lapsed.
        feed.data(kStart + 2s, cid(1), 1, 2, {1}, 100, 0, 0, 9);
        table.Expire(kStart + 2600ms);
        QVERIFY(!only(table, TMonitorProtocol::E131, 1).SyncSeen);
    }

    void assemblesDiscoveryListings()
    {
        TMonitorLimits limits;
        // Only 2 pages are kept per listing.
        limits.DiscoveryPages = 2;
        TMonitorTable table(limits);
        table.SetOwnCID(kOwnCID);
        Feed feed(table);
        // Page 1 of 0 to 1 arrives first, so the listing is incomplete until page 0 comes.
        feed.discovery(kStart, cid(1), 1, 1, {600, 700});
        std::vector<TDiscoveredSource> listed = table.Discovered();
        QCOMPARE(listed.size(), std::size_t{1});
        QVERIFY(!listed.front().Complete);
        feed.discovery(kStart + 10ms, cid(1), 0, 1, {1, 2, 600});
        feed.discovery(kStart + 10ms, cid(2), 0, 2, {5});
        feed.discovery(kStart + 10ms, kOwnCID, 0, 0, {1});
        listed = table.Discovered();
        QCOMPARE(listed.size(), std::size_t{3});
        const auto byCID = [&](const TACNCID& id) {
            return *std::find_if(listed.begin(), listed.end(), [&](const TDiscoveredSource& s) { return s.CID == id; });
        };
        // The pages' universes are joined sorted, with 600 listed once.
        QCOMPARE(byCID(cid(1)).Universes, (std::vector<std::uint16_t>{1, 2, 600, 700}));
        QVERIFY(byCID(cid(1)).Complete);
        QCOMPARE(byCID(cid(1)).Name, QStringLiteral("Desk"));
        // Three pages where two are kept: never complete.
        QVERIFY(byCID(cid(2)).Truncated);
        QVERIFY(!byCID(cid(2)).Complete);
        QVERIFY(byCID(kOwnCID).Ours);
        // A listing nobody renews goes.
        QVERIFY(table.Expire(kStart + 31s));
        QVERIFY(table.Discovered().empty());
    }

    void showsANewNameAtOnce()
    {
        TMonitorTable table;
        Feed feed(table);
        feed.data(kStart, cid(1), 1, 1, {1}, 100, 0, 0, 0, "Desk");
        // The newer name replaces the old one at once, with the line break shown as a space.
        feed.data(kStart, cid(1), 1, 2, {1}, 100, 0, 0, 0, "Desk\nB");
        QCOMPARE(only(table, TMonitorProtocol::E131, 1).Name, QStringLiteral("Desk B"));
    }
};

// The table needs no QApplication, so the test uses the appless QTest main.
QTEST_APPLESS_MAIN(TestMonitorSources)
#include "test_monitor_sources.moc"
