#pragma once

#include <array>
#include <cstdint>

// A whole DMX512 frame: index 0 is the start code, 1..512 the slot levels.
inline constexpr int kDMXSlots = 512;
using TDMXArray = std::array<std::uint8_t, kDMXSlots + 1>;

// Time to live of multicast datagrams: the local segment, unless a technician routes them on purpose.
inline constexpr int kDefaultMulticastTtl = 1;
inline constexpr int kMaxMulticastTtl = 255;

enum class TConnectionType : std::uint8_t { ctDMX, ctE131, ctDDP, ctArtnet };

// Where Art-Net frames go: one node, every node of an adapter's network by its directed broadcast, or each
// Port-Address to the nodes that say they output it. Stored by ordinal; later kinds are appended.
enum class TArtnetDestination : std::uint8_t { adUnicast, adBroadcast, adListeningNodes };

enum class TDisplayFormat : std::uint8_t { dfDecimal, dfHex, dfPercent };

enum class TChaseGrouping : std::uint8_t {
    cgRGB,
    cgRGBW3,
    cgRGBW4,
    cg1,
    cg2,
    cg3,
    cg4,
    cg5,
    cg6,
    cg7,
    cg8,
    cg9,
    cg10,
    cg11,
    cg12,
    cg13,
    cg14,
    cg15,
    cg16
};

enum class TChaserStatus : std::uint8_t { csPaused, csRunning };

enum class TDongleType : std::uint8_t { dtDMXOpen, dtDMXPro };

// New sources join at the end, so that every ordinal keeps its meaning.
enum class TLevelSource : std::uint8_t {
    lsNone,
    lsRGB,
    lsAll,
    lsChaser,
    lsFaders,
    lsSnapshot,
    lsAddressSetter,
    lsIdentify = 7,
    lsEffect = 8
};
