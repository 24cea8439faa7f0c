/*
 * Keeps the monitor's table of sources. Each E1.31 data or sync packet, discovery page, ArtDmx or
 * ArtSync updates or creates a Row, keyed by protocol and universe, holding packet counts, rates,
 * sequence checks and levels. Expire moves time forward by the caller's clock: it times out silent
 * sources and drops lapsed per-address priorities and discovery listings. Universes builds copies
 * for the UI and merges watched universes, highest priority first, caching each merge in fMerges
 * until stale() clears it because something that counts in it changed. The TMonitorLimits bounds
 * are kept by evicting the longest-silent inactive row, or else by refusing the newcomer.
 */
#include "engine/monitor_sources.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {
std::chrono::milliseconds timeout(TMonitorProtocol protocol)
{
    // E1.31 and Art-Net each have their own data loss timeout; Expire also uses it for losing
    // sync.
    return protocol == TMonitorProtocol::E131 ? e131::kNetworkDataLossTimeout : artnet::kDataLossTimeout;
}

} // namespace

// Slots past the last level packet count as undriven. With per-address priorities, 0 gives -1 and
// a value above kMaxPriority gives kMaxPriority; without them, every driven slot has the packet
// priority, capped the same way.
int TMonitorSource::SlotPriority(int slot) const
{
    if (slot < 1 || slot > Slots)
        return -1;
    // A priority above the highest a source may send counts as the highest.
    if (SlotPriorities) {
        const std::uint8_t priority = (*SlotPriorities)[static_cast<std::size_t>(slot)];
        return priority == 0 ? -1 : std::min<int>(priority, e131::kMaxPriority);
    }
    return std::min<int>(Priority, e131::kMaxPriority);
}

TMonitorTable::TMonitorTable(TMonitorLimits limits)
    : fLimits(limits)
{
}

void TMonitorTable::SetOwnCID(const TACNCID& cid)
{
    fOwnCID = cid;
    fOwnCIDSet = true;
}

void TMonitorTable::SetOwnArtnet(std::vector<TEndpoint> endpoints)
{
    // As with the CID, these endpoints are checked only at a row's first packet.
    fOwnArtnet = std::move(endpoints);
}

void TMonitorTable::SetWatched(TMonitorProtocol protocol, std::vector<std::uint16_t> universes)
{
    // Only this protocol's keys are removed; the protocol sits in the high 16 bits, so the other
    // protocol's watched universes stay.
    std::erase_if(fWatched, [protocol](Key k) { return (k >> 16) == static_cast<Key>(protocol); });
    for (const std::uint16_t universe : universes)
        fWatched.push_back(key(protocol, universe));
    std::sort(fWatched.begin(), fWatched.end());
    fWatched.erase(std::unique(fWatched.begin(), fWatched.end()), fWatched.end());
    // Cached merges of universes no longer watched are dropped, so fMerges holds only watched
    // keys.
    std::erase_if(fMerges, [this](const auto& entry) {
        return !std::binary_search(fWatched.begin(), fWatched.end(), entry.first);
    });
}

// Finds the source's row with `matches`, or else makes room and appends one. When the source is
// refused, the empty vector that operator[] just created is erased, so Universes never lists a
// universe without sources.
template <typename Matches>
TMonitorTable::Row* TMonitorTable::row(TMonitorProtocol protocol, std::uint16_t universe, TMonitorTime now,
                                       const Matches& matches)
{
    std::vector<Row>& rows = fRows[key(protocol, universe)];
    for (Row& r : rows)
        if (matches(r))
            return &r;
    if (!makeRoom(rows)) {
        ++fRefused;
        if (rows.empty())
            fRows.erase(key(protocol, universe));
        return nullptr;
    }
    // makeRoom may have erased a row of this same universe without clearing its cache, which
    // shifts the Winner indices of the cached merge, so the cache is cleared here.
    stale(key(protocol, universe));
    Row& made = rows.emplace_back();
    made.Shown.Protocol = protocol;
    made.Shown.Universe = universe;
    made.FirstSeen = now;
    made.WindowStart = now;
    ++fSourceCount;
    return &made;
}

bool TMonitorTable::makeRoom(std::vector<Row>& rows)
{
    // Among inactive rows (terminated or timed out), finds the one silent the longest; returns end
    // when every row is active.
    const auto silentLongest = [](const std::vector<Row>& within) {
        auto oldest = within.end();
        for (auto it = within.begin(); it != within.end(); ++it)
            if (it->Shown.State != TSourceState::Active &&
                (oldest == within.end() || it->Shown.LastSeen < oldest->Shown.LastSeen))
                oldest = it;
        return oldest;
    };
    // The per-universe bound comes first: a full universe gives up its own longest-silent row, or
    // refuses if all its rows are active.
    if (static_cast<int>(rows.size()) >= fLimits.SourcesPerUniverse) {
        const auto oldest = silentLongest(rows);
        if (oldest == rows.end())
            return false;
        rows.erase(oldest);
        --fSourceCount;
    }
    // For the table-wide bound, the longest-silent inactive row in any universe gives way.
    if (fSourceCount < fLimits.Sources)
        return true;
    auto victimList = fRows.end();
    std::vector<Row>::const_iterator victim;
    for (auto it = fRows.begin(); it != fRows.end(); ++it) {
        const auto oldest = silentLongest(it->second);
        if (oldest != it->second.end() &&
            (victimList == fRows.end() || oldest->Shown.LastSeen < victim->Shown.LastSeen)) {
            victimList = it;
            victim = oldest;
        }
    }
    if (victimList == fRows.end())
        return false;
    stale(victimList->first);
    victimList->second.erase(victim);
    --fSourceCount;
    // The list being filled stays even when empty, because row() holds a reference to it and is
    // about to append; any other list left empty is removed.
    if (victimList->second.empty() && &victimList->second != &rows)
        fRows.erase(victimList);
    return true;
}

// Example: 45 packets in a window that closes 1.2 s after it opened give 37.5 per second. The
// packet that closes a window is counted in the next one.
void TMonitorTable::count(Row& r, TMonitorTime now)
{
    ++r.Shown.Packets;
    if (now - r.WindowStart >= kRateWindow) {
        const std::chrono::duration<double> elapsed = now - r.WindowStart;
        r.Shown.PacketsPerSecond = r.WindowPackets / elapsed.count();
        r.WindowStart = now;
        r.WindowPackets = 0;
    }
    ++r.WindowPackets;
}

bool TMonitorTable::inOrder(Row& r, std::uint8_t sequence)
{
    if (r.HasSequence) {
        // This is the difference modulo 256 as a signed byte, -128..127. Example: last 250 and new
        // 3 give 9, which is in order; last 10 and new 5 give -5, which is dropped if within the
        // window; a repeat gives 0 and is dropped too.
        const int difference = static_cast<std::int8_t>(static_cast<std::uint8_t>(sequence - r.LastSequence));
        if (difference <= 0 && difference > -e131::kSequenceOutOfOrderWindow) {
            ++r.Shown.SequenceErrors;
            return false;
        }
    }
    // A packet further behind than the window is accepted, and numbering restarts from it.
    r.HasSequence = true;
    r.LastSequence = sequence;
    return true;
}

void TMonitorTable::setName(Row& r, std::span<const std::uint8_t> name)
{
    // Comparing the raw bytes first avoids rebuilding the name text on every packet.
    if (name.size() == r.NameLength && std::equal(name.begin(), name.end(), r.NameBytes.begin()))
        return;
    r.NameLength = std::min(name.size(), r.NameBytes.size());
    std::copy_n(name.begin(), r.NameLength, r.NameBytes.begin());
    r.Shown.Name = e131NameText(name);
}

void TMonitorTable::TakeE131Data(TMonitorTime now, TEndpoint from, const TE131DataPacket& packet)
{
    // E1.31 rows are matched by CID, so one source is one row whatever address it sends from.
    Row* r = row(TMonitorProtocol::E131, packet.Universe, now, [&](const Row& x) { return x.Shown.CID == packet.CID; });
    if (!r)
        return;
    TMonitorSource& shown = r->Shown;
    // Identity and ownership are fixed at a row's first packet only.
    if (shown.Packets == 0) {
        shown.CID = packet.CID;
        shown.Ours = fOwnCIDSet && packet.CID == fOwnCID;
    }
    // Packets are counted before the order check, so dropped packets still appear in Packets and
    // the rate.
    count(*r, now);
    // A stream that ended or went silent starts afresh: its numbering is new.
    if (shown.State != TSourceState::Active)
        r->HasSequence = false;
    if (!inOrder(*r, packet.Sequence))
        return;

    // Only in-order packets update the address, LastSeen and content, so dropped packets do not
    // keep a source alive.
    shown.From = from;
    shown.LastSeen = now;
    setName(*r, packet.SourceName);
    shown.SyncAddress = packet.SyncAddress;
    // The values of a terminating packet are not used: the source has let go.
    const TSourceState state = packet.StreamTerminated() ? TSourceState::Terminated : TSourceState::Active;
    // `changed` tracks only what enters the merge; the name, sync address and From are copied
    // afresh by Universes and need no cache reset.
    bool changed = shown.Priority != packet.Priority || shown.Preview != packet.Preview() || shown.State != state;
    shown.Priority = packet.Priority;
    shown.Preview = packet.Preview();
    shown.State = state;
    if (state == TSourceState::Active) {
        if (packet.StartCode == e131::kStartCodeLevels) {
            changed = takeLevels(*r, packet.Slots) || changed;
        } else if (packet.StartCode == e131::kStartCodePerAddressPriority) {
            // Slots a shorter priority packet leaves out are not sourced.
            TSlotPriorities priorities{};
            // Slot i's priority lands at index i, the same layout as the level arrays.
            std::copy(packet.Slots.begin(), packet.Slots.end(), priorities.begin() + 1);
            // A new shared array is made only when the priorities differ, so copies already handed
            // out keep sharing the old one.
            if (!shown.SlotPriorities || *shown.SlotPriorities != priorities) {
                shown.SlotPriorities = std::make_shared<const TSlotPriorities>(priorities);
                changed = true;
            }
            // This is renewed on every priority packet, even an unchanged one; Expire drops the
            // priorities once it is older than the E1.31 data loss timeout.
            r->LastPriorities = now;
        }
    }
    if (changed)
        stale(key(TMonitorProtocol::E131, packet.Universe));
}

bool TMonitorTable::takeLevels(Row& r, std::span<const std::uint8_t> slots)
{
    const int count = static_cast<int>(slots.size());
    // Example: a 512-slot packet identical to the last returns false and keeps the merge cached; a
    // shorter packet changes Slots and returns true even when its levels match.
    if (count == r.Shown.Slots && std::equal(slots.begin(), slots.end(), r.Levels.begin() + 1))
        return false;
    std::copy(slots.begin(), slots.end(), r.Levels.begin() + 1);
    r.Shown.Slots = count;
    return true;
}

void TMonitorTable::TakeE131Sync(TMonitorTime now, TEndpoint from, const TE131SyncPacket& packet)
{
    (void)from;
    // Every row of that CID naming this sync address is marked, across all universes; a sync
    // packet never creates a row.
    for (auto& [k, rows] : fRows)
        for (Row& r : rows)
            if (r.Shown.Protocol == TMonitorProtocol::E131 && r.Shown.CID == packet.CID &&
                r.Shown.SyncAddress == packet.SyncAddress) {
                r.Shown.SyncSeen = true;
                r.LastSync = now;
            }
}

void TMonitorTable::TakeE131Discovery(TMonitorTime now, TEndpoint from, const TE131DiscoveryPage& page)
{
    // Listings are keyed by the CID as a QUuid, and the ordered map gives Discovered its order.
    const QUuid id = cidUuid(page.CID);
    auto it = fListings.find(id);
    if (it == fListings.end()) {
        // Only new listings count against DiscoverySources; known ones are always renewed.
        if (static_cast<int>(fListings.size()) >= fLimits.DiscoverySources) {
            ++fRefused;
            return;
        }
        it = fListings.emplace(id, Listing{}).first;
        it->second.Shown.CID = page.CID;
        it->second.Shown.Ours = fOwnCIDSet && page.CID == fOwnCID;
    }
    Listing& listing = it->second;
    listing.Shown.Name = e131NameText(page.SourceName);
    listing.Shown.From = from;
    listing.Shown.LastSeen = now;

    // Example: LastPage 9 with DiscoveryPages 8 keeps 8 pages and marks the listing Truncated;
    // pages 8 and 9 are then ignored.
    const std::size_t pages =
        std::min<std::size_t>(page.LastPage + 1u, static_cast<std::size_t>(fLimits.DiscoveryPages));
    listing.Shown.Truncated = page.LastPage + 1 > fLimits.DiscoveryPages;
    // A change in page count resets every page, and all must arrive again before the listing is
    // Complete.
    if (listing.Pages.size() != pages) {
        listing.Pages.assign(pages, {});
        listing.PagesSeen.assign(pages, false);
    }
    if (page.Page >= pages)
        return;
    std::vector<std::uint16_t>& list = listing.Pages[page.Page];
    list.clear();
    for (std::size_t i = 0; i < page.UniverseCount(); ++i)
        list.push_back(page.Universe(i));
    listing.PagesSeen[page.Page] = true;

    // Universes are rebuilt from all kept pages, then sorted and deduplicated, so a universe
    // listed on two pages appears once.
    std::vector<std::uint16_t> all;
    for (const auto& p : listing.Pages)
        all.insert(all.end(), p.begin(), p.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    listing.Shown.Universes = std::move(all);
    listing.Shown.Complete = !listing.Shown.Truncated && std::all_of(listing.PagesSeen.begin(), listing.PagesSeen.end(),
                                                                     [](bool seen) { return seen; });
}

void TMonitorTable::TakeArtDmx(TMonitorTime now, TEndpoint from, const TArtDmxPacket& packet)
{
    // Art-Net rows are matched by the sending endpoint, address and port together.
    Row* r = row(TMonitorProtocol::Artnet, packet.PortAddress, now, [&](const Row& x) { return x.Shown.From == from; });
    if (!r)
        return;
    TMonitorSource& shown = r->Shown;
    if (shown.Packets == 0) {
        shown.From = from;
        shown.Ours = std::find(fOwnArtnet.begin(), fOwnArtnet.end(), from) != fOwnArtnet.end();
    }
    count(*r, now);
    if (shown.State != TSourceState::Active)
        r->HasSequence = false;
    // Sequence 0: the sender does not number its packets.
    if (packet.Sequence != 0 && !inOrder(*r, packet.Sequence))
        return;
    shown.LastSeen = now;
    // Every accepted ArtDmx makes the source Active again, and a change of state counts as a
    // change for the merge.
    bool changed = shown.State != TSourceState::Active;
    shown.State = TSourceState::Active;
    changed = takeLevels(*r, packet.Slots) || changed;
    if (changed)
        stale(key(TMonitorProtocol::Artnet, packet.PortAddress));
}

void TMonitorTable::TakeArtSync(TMonitorTime now, TEndpoint from)
{
    // ArtSync marks every Art-Net row from that endpoint, on every Port-Address.
    for (auto& [k, rows] : fRows)
        for (Row& r : rows)
            if (r.Shown.Protocol == TMonitorProtocol::Artnet && r.Shown.From == from) {
                r.Shown.SyncSeen = true;
                r.LastSync = now;
            }
}

bool TMonitorTable::Expire(TMonitorTime now)
{
    bool changed = false;
    for (auto& [k, rows] : fRows)
        for (Row& r : rows) {
            TMonitorSource& shown = r.Shown;
            const auto lossTimeout = timeout(shown.Protocol);
            // The test is strictly greater: a source silent for exactly the timeout stays Active.
            if (shown.State == TSourceState::Active && now - shown.LastSeen > lossTimeout) {
                shown.State = TSourceState::TimedOut;
                stale(k);
                changed = true;
            }
            // A source that stops sending priorities falls back to its packet priority.
            if (shown.SlotPriorities && now - r.LastPriorities > e131::kNetworkDataLossTimeout) {
                shown.SlotPriorities.reset();
                stale(k);
                changed = true;
            }
            // Losing sync changes only what is shown, not the levels, so the merge stays cached.
            if (shown.SyncSeen && now - r.LastSync > lossTimeout) {
                shown.SyncSeen = false;
                changed = true;
            }
            // The window is closed here even without packets, so a silent source's rate falls to 0
            // once a whole window passes without any.
            if (now - r.WindowStart >= kRateWindow) {
                const std::chrono::duration<double> elapsed = now - r.WindowStart;
                const double rate = r.WindowPackets / elapsed.count();
                changed = changed || rate != shown.PacketsPerSecond;
                shown.PacketsPerSecond = rate;
                r.WindowStart = now;
                r.WindowPackets = 0;
            }
        }
    // erase_if is on the left so it always runs; placed after ||, it could be skipped.
    changed =
        std::erase_if(fListings,
                      [now](const auto& entry) { return now - entry.second.Shown.LastSeen > kDiscoveryTimeout; }) > 0 ||
        changed;
    return changed;
}

bool TMonitorTable::AnyActive() const
{
    // A held listing can still expire, and a non-zero rate or a partly filled window must still be
    // brought to 0 by Expire, so time still matters in those cases.
    if (!fListings.empty())
        return true;
    for (const auto& [k, rows] : fRows)
        for (const Row& r : rows)
            if (r.Shown.State == TSourceState::Active || r.Shown.PacketsPerSecond > 0 || r.WindowPackets > 0)
                return true;
    return false;
}

// For each live source and each slot it sends, the highest priority wins; at equal priority the
// highest level wins, and Contenders counts the tie. Example: A at 100 with level 50 and B at 100
// with level 80 give level 80, Winner B and Contenders 2. C at 120 with level 10 would win alone
// with Contenders 1. Winner indices match Sources because Universes copies the rows in order.
TMergedLevels TMonitorTable::merge(const std::vector<Row>& rows) const
{
    TMergedLevels merged;
    merged.Winner.fill(-1);
    std::array<int, kDMXSlots + 1> best;
    best.fill(-1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TMonitorSource& source = rows[i].Shown;
        if (!source.Live())
            continue;
        // Most sources send no per-address priorities: one priority for all their slots.
        const int packetPriority = std::min<int>(source.Priority, e131::kMaxPriority);
        const TSlotPriorities* slotPriorities = source.SlotPriorities.get();
        const auto slots = static_cast<std::size_t>(source.Slots);
        for (std::size_t s = 1; s <= slots; ++s) {
            int priority = packetPriority;
            if (slotPriorities) {
                priority = std::min<int>((*slotPriorities)[s], e131::kMaxPriority);
                // A per-address priority of 0 means this source does not drive the slot, even
                // though it sends a level there.
                if (priority == 0)
                    continue;
            }
            const std::uint8_t level = rows[i].Levels[s];
            if (priority > best[s]) {
                best[s] = priority;
                merged.Levels[s] = level;
                merged.Winner[s] = static_cast<std::int16_t>(i);
                merged.Contenders[s] = 1;
            } else if (priority == best[s]) {
                ++merged.Contenders[s];
                if (level > merged.Levels[s]) {
                    merged.Levels[s] = level;
                    merged.Winner[s] = static_cast<std::int16_t>(i);
                }
            }
        }
    }
    for (std::size_t s = 1; s < best.size(); ++s)
        merged.Priority[s] = static_cast<std::uint8_t>(std::max(best[s], 0));
    return merged;
}

std::vector<TMonitorUniverse> TMonitorTable::Universes() const
{
    std::vector<Key> keys;
    keys.reserve(fRows.size() + fWatched.size());
    for (const auto& [k, rows] : fRows)
        keys.push_back(k);
    std::vector<Key> all;
    // Map keys and fWatched are both sorted, as set_union needs, so each universe appears once, by
    // protocol and then number.
    std::set_union(keys.begin(), keys.end(), fWatched.begin(), fWatched.end(), std::back_inserter(all));

    std::vector<TMonitorUniverse> universes;
    universes.reserve(all.size());
    // An empty row list shared by watched universes that nobody sends on, so their merges come out
    // empty.
    static const std::vector<Row> kNoRows;
    for (const Key k : all) {
        TMonitorUniverse& universe = universes.emplace_back();
        universe.Protocol = static_cast<TMonitorProtocol>(k >> 16);
        universe.Universe = static_cast<std::uint16_t>(k & 0xFFFFu);
        universe.Watched = std::binary_search(fWatched.begin(), fWatched.end(), k);
        const auto found = fRows.find(k);
        const std::vector<Row>& rows = found == fRows.end() ? kNoRows : found->second;
        universe.Sources.reserve(rows.size());
        for (const Row& r : rows)
            universe.Sources.push_back(r.Shown);
        if (universe.Watched) {
            // Merged again only when something that counts in it changed: most frames repeat the last.
            std::shared_ptr<const TMergedLevels>& cached = fMerges[k];
            if (!cached)
                cached = std::make_shared<const TMergedLevels>(merge(rows));
            universe.Merge = cached;
        }
    }
    return universes;
}

void TMonitorTable::stale(Key k)
{
    // Only an existing cache entry is cleared; unwatched universes have none, and none is created
    // for them.
    if (const auto found = fMerges.find(k); found != fMerges.end())
        found->second.reset();
}

std::vector<TDiscoveredSource> TMonitorTable::Discovered() const
{
    std::vector<TDiscoveredSource> listed;
    listed.reserve(fListings.size());
    for (const auto& [id, listing] : fListings)
        listed.push_back(listing.Shown);
    return listed;
}

std::vector<std::uint16_t> TMonitorTable::NamedSyncAddresses() const
{
    std::vector<std::uint16_t> named;
    // Walking fWatched limits the result to watched universes, and Art-Net keys are skipped.
    for (const Key k : fWatched) {
        const auto found = fRows.find(k);
        if (found == fRows.end() || (k >> 16) != static_cast<Key>(TMonitorProtocol::E131))
            continue;
        for (const Row& r : found->second)
            if (r.Shown.State == TSourceState::Active && r.Shown.SyncAddress != 0)
                named.push_back(r.Shown.SyncAddress);
    }
    // Sorting and deduplicating means several sources naming one sync address yield it once.
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    return named;
}
