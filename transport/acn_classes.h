#pragma once

#include "model/dmx_types.h"
#include "model/protocol_limits.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

// E1.31 data packet layout (all numbers big-endian).
namespace e131 {
inline constexpr std::size_t kPreambleSizeOffset = 0;
inline constexpr std::size_t kPostambleSizeOffset = 2;
inline constexpr std::size_t kIdentifierOffset = 4;
inline constexpr std::size_t kIdentifierSize = 12;
inline constexpr std::size_t kRootFlagsLengthOffset = 16;
inline constexpr std::size_t kRootVectorOffset = 18;
inline constexpr std::size_t kCIDOffset = 22;
inline constexpr std::size_t kCIDSize = 16;
inline constexpr std::size_t kFramingFlagsLengthOffset = 38;
inline constexpr std::size_t kFramingVectorOffset = 40;
inline constexpr std::size_t kSourceNameOffset = 44;
inline constexpr std::size_t kSourceNameSize = 64;
inline constexpr std::size_t kPriorityOffset = 108;
inline constexpr std::size_t kSyncAddressOffset = 109;
inline constexpr std::size_t kSequenceOffset = 111;
inline constexpr std::size_t kOptionsOffset = 112;
inline constexpr std::size_t kUniverseOffset = 113;
inline constexpr std::size_t kDMPFlagsLengthOffset = 115;
inline constexpr std::size_t kDMPVectorOffset = 117;
inline constexpr std::size_t kAddressTypeOffset = 118;
inline constexpr std::size_t kFirstPropertyOffset = 119;
inline constexpr std::size_t kAddressIncrementOffset = 121;
inline constexpr std::size_t kPropertyCountOffset = 123;
inline constexpr std::size_t kPropertyValuesOffset = 125;

// Bytes of a packet besides its N slots: the header and the start code.
inline constexpr std::size_t kPacketOverhead = kPropertyValuesOffset + 1;
inline constexpr std::size_t kMaxPacketSize = kPacketOverhead + kDMXSlots;
static_assert(kPacketOverhead == 126, "E1.31 header plus start code is 126 bytes");
static_assert(kMaxPacketSize == 638);

inline constexpr std::uint16_t kPreambleSize = 0x0010;
inline constexpr std::uint16_t kPostambleSize = 0x0000;
inline constexpr std::array<std::uint8_t, kIdentifierSize> kIdentifier = {'A', 'S', 'C', '-', 'E', '1',
                                                                          '.', '1', '7', 0,   0,   0};
inline constexpr std::uint16_t kFlags = 0x7000;
inline constexpr std::uint32_t kRootVectorData = 4;
inline constexpr std::uint32_t kFramingVectorData = 2;
// Options: the source has stopped sending the universe; receivers drop it at once rather than after their
// data-loss timeout. Three packets with it end every stream.
inline constexpr std::uint8_t kOptionStreamTerminated = 0x40;
inline constexpr int kTerminationPackets = 3;
inline constexpr std::uint8_t kDMPVectorSetProperty = 0x02;
inline constexpr std::uint8_t kDMPAddressType = 0xA1;
inline constexpr std::uint16_t kAddressIncrement = 0x0001;

// Lengths carried in the three flags-and-length words: what follows each word's own layer start.
inline constexpr std::size_t kRootLayerStart = kRootFlagsLengthOffset;
inline constexpr std::size_t kFramingLayerStart = kFramingFlagsLengthOffset;
inline constexpr std::size_t kDMPLayerStart = kDMPFlagsLengthOffset;

// The multicast group of a universe, 239.255.hi.lo, as a host-order IPv4 address.
constexpr std::uint32_t multicastGroup(std::uint16_t universe)
{
    return 0xEFFF0000u | universe;
}

constexpr std::size_t packetSize(int slotCount)
{
    return kPacketOverhead + static_cast<std::size_t>(slotCount);
}

// Synchronization and universe discovery packets share the data packet's root layer, with another vector.
inline constexpr std::uint32_t kRootVectorExtended = 8;

// Synchronization packet: after the framing layer's vector come its own sequence number and the universe it
// synchronizes.
inline constexpr std::uint32_t kFramingVectorSynchronization = 1;
inline constexpr std::size_t kSyncSequenceOffset = 44;
inline constexpr std::size_t kSyncPacketAddressOffset = 45;
inline constexpr std::size_t kSyncReservedOffset = 47;
inline constexpr std::size_t kSyncPacketSize = 49;
static_assert(kSyncPacketSize == kSyncReservedOffset + 2);

// Universe discovery packet: the source name, then a universe discovery layer holding one page of the sorted
// list of universes the source sends.
inline constexpr std::uint32_t kFramingVectorDiscovery = 2;
inline constexpr std::size_t kDiscoveryReservedOffset = 108;
inline constexpr std::size_t kDiscoveryFlagsLengthOffset = 112;
inline constexpr std::size_t kDiscoveryVectorOffset = 114;
inline constexpr std::size_t kDiscoveryPageOffset = 118;
inline constexpr std::size_t kDiscoveryLastPageOffset = 119;
inline constexpr std::size_t kDiscoveryUniversesOffset = 120;
inline constexpr std::uint32_t kDiscoveryVectorUniverseList = 1;
inline constexpr std::size_t kUniversesPerPage = 512;
inline constexpr std::size_t kMaxDiscoveryPacketSize = kDiscoveryUniversesOffset + 2 * kUniversesPerPage;
static_assert(kDiscoveryUniversesOffset == kSourceNameOffset + kSourceNameSize + 4 + 8,
              "source name, 4 reserved bytes and the 8-byte discovery layer header");
static_assert(kMaxDiscoveryPacketSize == 1144);
inline constexpr std::size_t kDiscoveryLayerStart = kDiscoveryFlagsLengthOffset;
// The listing goes to this universe's multicast group, every kDiscoveryInterval.
inline constexpr std::uint16_t kDiscoveryUniverse = 64214;
inline constexpr std::chrono::seconds kDiscoveryInterval{10};

constexpr std::size_t discoveryPacketSize(std::size_t universeCount)
{
    return kDiscoveryUniversesOffset + 2 * universeCount;
}
} // namespace e131

// The 16-byte component identifier.
struct TACNCID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::uint16_t D4 = 0; // GUID byte 8 in its low byte, byte 9 in its high byte
    std::array<std::uint8_t, 6> D5{};

    bool operator==(const TACNCID&) const = default;
};

// What a packet carries apart from universe, sequence number and levels.
struct TSACNSource {
    TACNCID CID;
    std::uint8_t Priority = 0;
    std::uint8_t StartCode = 0;
    QByteArray Name; // UTF-8, at most 63 bytes so the field stays NUL-terminated
    // The universe whose synchronization packets release this data at receivers that synchronize; 0 when the
    // data is not synchronized.
    std::uint16_t SyncAddress = 0;
};

// Builds one E1.31 data packet with `slotCount` slots (1..512) into `out`, which must hold packetSize(slotCount)
// bytes; the start code of `source` goes in front of the slots, `options` into the options field. Returns the
// packet length.
std::size_t buildSACNPacket(const TSACNSource& source, std::uint16_t universe, std::uint8_t sequence,
                            const TDMXArray& levels, int slotCount, std::span<std::uint8_t> out,
                            std::uint8_t options = 0);

// Builds the synchronization packet for universe `syncAddress` (1..63999) into `out`, which must hold
// kSyncPacketSize bytes. Returns the packet length, or 0 when `out` is too small.
std::size_t buildSyncPacket(const TACNCID& cid, std::uint8_t sequence, std::uint16_t syncAddress,
                            std::span<std::uint8_t> out);

// Builds a universe discovery packet listing `universes` (sorted, each once) as its only page into `out`,
// which must hold discoveryPacketSize(universes.size()) bytes. Returns the packet length, or 0 when the list
// needs more than one page or `out` is too small.
std::size_t buildDiscoveryPacket(const TSACNSource& source, std::span<const std::uint16_t> universes,
                                 std::span<std::uint8_t> out);

// The component identifier of a GUID, in the byte order its text form reads.
TACNCID cidFromUuid(const QUuid& uid);
// A source name as the packet carries it: UTF-8, cut to 63 bytes without splitting a character.
QByteArray sourceNameBytes(const QString& name);
