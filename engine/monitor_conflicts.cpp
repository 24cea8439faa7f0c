/*
 * Works out the conflicts the tester's own output meets, from a snapshot of the monitored
 * universes. There are three checks: E1.31 universes we send where live foreign sources outrank or
 * tie our priority, slot by slot; Art-Net Port-Addresses that no polled node outputs; and Art-Net
 * Port-Addresses with two or more active senders. findConflicts builds TMonitorConflict records,
 * and conflictText and sourceText turn them into the lines the operator reads. Our universe and
 * Port-Address lists are sorted and deduplicated first, so each number is examined once, in
 * ascending order.
 */
#include "engine/monitor_conflicts.h"

#include "model/ipv4_text.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace {
// `values` must be sorted ascending, as binary_search requires.
bool sortedContains(const std::vector<std::uint16_t>& values, std::uint16_t value)
{
    return std::binary_search(values.begin(), values.end(), value);
}

TMonitorConflict conflict(TConflictKind kind, std::uint16_t universe)
{
    TMonitorConflict made;
    made.Kind = kind;
    made.Universe = universe;
    return made;
}

QString joinSources(const std::vector<TMonitorSource>& sources)
{
    QStringList names;
    for (const TMonitorSource& source : sources)
        names << sourceText(source);
    return names.join(QStringLiteral(", "));
}
} // namespace

std::vector<TMonitorConflict> findConflicts(const TOwnOutput& own, std::span<const TMonitorUniverse> universes,
                                            const std::vector<TArtnetNodeReply>* nodes)
{
    // A linear search of the snapshot for one protocol and number; null means the monitor heard
    // nothing there, so there is nothing to conflict with.
    const auto find = [universes](TMonitorProtocol protocol, std::uint16_t number) -> const TMonitorUniverse* {
        for (const TMonitorUniverse& universe : universes)
            if (universe.Protocol == protocol && universe.Universe == number)
                return &universe;
        return nullptr;
    };
    std::vector<TMonitorConflict> conflicts;

    std::vector<std::uint16_t> ourUniverses = own.E131Universes;
    std::sort(ourUniverses.begin(), ourUniverses.end());
    ourUniverses.erase(std::unique(ourUniverses.begin(), ourUniverses.end()), ourUniverses.end());
    // Our priority is capped the same way as foreign ones, so a configured value above the maximum
    // still compares as the maximum. Slots are clamped to 0..kDMXSlots so the slot loops stay
    // inside `foreign`.
    const int ours = std::min<int>(own.E131Priority, e131::kMaxPriority);
    const int ourSlots = std::clamp(own.E131Slots, 0, kDMXSlots);
    for (const std::uint16_t number : ourUniverses) {
        const TMonitorUniverse* universe = find(TMonitorProtocol::E131, number);
        if (!universe)
            continue;
        // Per slot we send: the highest priority a foreign source holds there.
        std::array<int, kDMXSlots + 1> foreign;
        // -1 marks a slot that no live foreign source drives; it never equals or exceeds ours,
        // which is at least 0.
        foreign.fill(-1);
        for (const TMonitorSource& source : universe->Sources)
            if (source.Live() && !source.Ours)
                for (int slot = 1; slot <= ourSlots; ++slot)
                    foreign[static_cast<std::size_t>(slot)] =
                        std::max(foreign[static_cast<std::size_t>(slot)], source.SlotPriority(slot));

        TMonitorConflict above = conflict(TConflictKind::Outranked, number);
        TMonitorConflict level = conflict(TConflictKind::SamePriority, number);
        // Both records carry our priority and slot count, so conflictText can say how many of our
        // slots are hit.
        for (TMonitorConflict* each : {&above, &level}) {
            each->OurPriority = static_cast<std::uint8_t>(ours);
            each->OurSlots = ourSlots;
        }
        // Example: with ours at 100 over three slots, where the foreign highest values are 120,
        // 100 and -1, Outranked gets Slots 1 and TheirPriority 120, SamePriority gets Slots 1, and
        // the third slot is ours alone.
        for (int slot = 1; slot <= ourSlots; ++slot) {
            const int top = foreign[static_cast<std::size_t>(slot)];
            above.Slots += top > ours ? 1 : 0;
            level.Slots += top == ours ? 1 : 0;
            // Slots at or below our priority contribute 0, which the max ignores, so TheirPriority
            // ends as the highest foreign priority above ours.
            above.TheirPriority = static_cast<std::uint8_t>(std::max<int>(above.TheirPriority, top > ours ? top : 0));
        }
        // A source is listed under Outranked if it beats us on any of our slots. It is listed
        // under SamePriority only on a slot where it ties us and no other foreign source is
        // higher, so a tie hidden beneath a higher source is not blamed.
        for (const TMonitorSource& source : universe->Sources) {
            if (!source.Live() || source.Ours)
                continue;
            bool outranks = false;
            bool shares = false;
            for (int slot = 1; slot <= ourSlots; ++slot) {
                const int priority = source.SlotPriority(slot);
                outranks = outranks || priority > ours;
                shares = shares || (priority == ours && foreign[static_cast<std::size_t>(slot)] == ours);
            }
            if (outranks)
                above.Others.push_back(source);
            if (shares)
                level.Others.push_back(source);
        }
        // Only kinds that touch at least one slot are reported, with Outranked before SamePriority
        // for the same universe.
        if (above.Slots > 0)
            conflicts.push_back(std::move(above));
        if (level.Slots > 0)
            conflicts.push_back(std::move(level));
    }

    std::vector<std::uint16_t> ourPortAddresses = own.ArtnetPortAddresses;
    std::sort(ourPortAddresses.begin(), ourPortAddresses.end());
    ourPortAddresses.erase(std::unique(ourPortAddresses.begin(), ourPortAddresses.end()), ourPortAddresses.end());
    // With nodes null nobody polled, so silence proves nothing and the NoNode check is skipped
    // entirely.
    if (nodes)
        for (const std::uint16_t portAddress : ourPortAddresses) {
            // A Port-Address counts as heard if any node lists it among its outputs.
            const bool heard = std::any_of(nodes->begin(), nodes->end(), [portAddress](const TArtnetNodeReply& node) {
                return std::find(node.Outputs.begin(), node.Outputs.end(), portAddress) != node.Outputs.end();
            });
            if (!heard)
                conflicts.push_back(conflict(TConflictKind::NoNode, portAddress));
        }
    // Every Art-Net universe in the snapshot is checked, not only ours, so clashes between foreign
    // controllers are reported too.
    for (const TMonitorUniverse& universe : universes) {
        if (universe.Protocol != TMonitorProtocol::Artnet)
            continue;
        TMonitorConflict shared = conflict(TConflictKind::TwoControllers, universe.Universe);
        // We count as a sender if we send this Port-Address, even when our own packets have not
        // been seen back, or if an active row is marked Ours.
        shared.OursInvolved = sortedContains(ourPortAddresses, universe.Universe);
        for (const TMonitorSource& source : universe.Sources) {
            // Only Active sources count: terminated or timed-out senders no longer contend.
            if (source.State != TSourceState::Active)
                continue;
            if (source.Ours)
                shared.OursInvolved = true;
            else
                shared.Others.push_back(source);
        }
        // Example: one foreign active sender plus us gives 2 and is reported; a lone foreign
        // sender gives 1 and is not.
        if (shared.Others.size() + (shared.OursInvolved ? 1 : 0) >= 2)
            conflicts.push_back(std::move(shared));
    }
    return conflicts;
}

QString sourceText(const TMonitorSource& source)
{
    if (source.Ours)
        return QStringLiteral("this tester");
    const QString address = formatIPv4(source.From.Address);
    // Art-Net sources are always shown by address, whatever Name holds; an E1.31 source without a
    // name is shown the same way.
    if (source.Protocol == TMonitorProtocol::Artnet || source.Name.isEmpty())
        return address;
    return QStringLiteral("\"%1\" (%2)").arg(source.Name, address);
}

QString conflictText(const TMonitorConflict& conflict)
{
    switch (conflict.Kind) {
    case TConflictKind::Outranked: {
        QString text = QStringLiteral("Universe %1: our levels lose to %2 at priority %3 (ours %4)")
                           .arg(conflict.Universe)
                           .arg(joinSources(conflict.Others))
                           .arg(conflict.TheirPriority)
                           .arg(conflict.OurPriority);
        // The slot fraction is added only when some of our slots are untouched; when every slot is
        // hit, the sentence stays short.
        if (conflict.Slots < conflict.OurSlots)
            text += QStringLiteral(" on %1 of our %2 slots").arg(conflict.Slots).arg(conflict.OurSlots);
        return text;
    }
    case TConflictKind::SamePriority: {
        QString text = QStringLiteral("Universe %1: %2 sends at our priority %3; receivers merge the highest levels")
                           .arg(conflict.Universe)
                           .arg(joinSources(conflict.Others))
                           .arg(conflict.OurPriority);
        if (conflict.Slots < conflict.OurSlots)
            text += QStringLiteral(" on %1 of our %2 slots").arg(conflict.Slots).arg(conflict.OurSlots);
        return text;
    }
    case TConflictKind::NoNode:
        return QStringLiteral("Port-Address %1: no Art-Net node outputs it").arg(conflict.Universe);
    case TConflictKind::TwoControllers: {
        // A source with only Ours set stands for us, so sourceText prints "this tester" first and
        // the count includes us.
        std::vector<TMonitorSource> senders;
        if (conflict.OursInvolved) {
            TMonitorSource us;
            us.Ours = true;
            senders.push_back(us);
        }
        senders.insert(senders.end(), conflict.Others.begin(), conflict.Others.end());
        return QStringLiteral("Port-Address %1: sent by %2 controllers (%3)")
            .arg(conflict.Universe)
            .arg(senders.size())
            .arg(joinSources(senders));
    }
    }
    // Reached only for a Kind value outside the listed enumerators.
    return {};
}
