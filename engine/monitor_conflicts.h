#pragma once

#include "engine/monitor_sources.h"
#include "transport/artnet_classes.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// The conflicts our own output runs into on the network, read off the monitor's snapshot of the sources.

// What this tester sends, for the conflict rules.
struct TOwnOutput {
    std::vector<std::uint16_t> E131Universes;
    std::uint8_t E131Priority = 0;
    int E131Slots = kDMXSlots;
    std::vector<std::uint16_t> ArtnetPortAddresses;
};

enum class TConflictKind : std::uint8_t {
    Outranked,      // a foreign E1.31 source above our priority: our levels lose
    SamePriority,   // a foreign E1.31 source at our priority: receivers merge highest-takes-precedence
    NoNode,         // an Art-Net Port-Address we send that no node outputs
    TwoControllers, // more than one controller sends an Art-Net Port-Address
};

struct TMonitorConflict {
    TConflictKind Kind = TConflictKind::Outranked;
    std::uint16_t Universe = 0; // or Port-Address
    // The foreign sources involved.
    std::vector<TMonitorSource> Others;
    std::uint8_t OurPriority = 0;
    std::uint8_t TheirPriority = 0; // Outranked: the highest above ours
    // E1.31: how many of our slots are affected, of OurSlots.
    int Slots = 0;
    int OurSlots = 0;
    // TwoControllers: we are one of them.
    bool OursInvolved = false;
};

// The conflicts our output runs into, E1.31 universes first, each in ascending order. `nodes` are the Art-Net
// nodes that answered polls, or null when nobody polled: then no Port-Address is said to lack a node.
std::vector<TMonitorConflict> findConflicts(const TOwnOutput& own, std::span<const TMonitorUniverse> universes,
                                            const std::vector<TArtnetNodeReply>* nodes);
// The line the operator reads.
QString conflictText(const TMonitorConflict& conflict);
// How a source is named to the operator: "this tester", its name and address, or (Art-Net) its address.
QString sourceText(const TMonitorSource& source);
