#pragma once

#include "transport/acn_classes.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

// Reading E1.31 datagrams as a receiver does. Every datagram is taken for hostile: each layer's flags and
// length, each vector and count is checked against the datagram's own size before anything is read.
namespace e131 {
// Options bits besides kOptionStreamTerminated.
inline constexpr std::uint8_t kOptionPreview = 0x80;
inline constexpr std::uint8_t kOptionForceSynchronization = 0x20;

// Start codes the monitor understands: levels, and the per-address priorities that some sources send beside
// them (0 = this slot is not sourced, 1..200 its priority).
inline constexpr std::uint8_t kStartCodeLevels = 0x00;
inline constexpr std::uint8_t kStartCodePerAddressPriority = 0xDD;

inline constexpr std::uint16_t kFlagsMask = 0xF000;
inline constexpr std::uint16_t kLengthMask = 0x0FFF;
// The DMP layer's bytes before its property values, and the discovery layer's before its list.
inline constexpr std::size_t kDMPHeaderSize = kPropertyValuesOffset - kDMPLayerStart;
inline constexpr std::size_t kDiscoveryHeaderSize = kDiscoveryUniversesOffset - kDiscoveryLayerStart;
static_assert(kDMPHeaderSize == 10);
static_assert(kDiscoveryHeaderSize == 8);
// The start code and up to 512 slots.
inline constexpr std::size_t kMaxPropertyCount = kDMXSlots + 1;

// A receiver drops a source it has not heard from for this long.
inline constexpr std::chrono::milliseconds kNetworkDataLossTimeout{2500};
// A sequence number this far behind the last one, or equal to it, is out of order: E1.31 receivers drop it.
inline constexpr int kSequenceOutOfOrderWindow = 20;
} // namespace e131

// Why a datagram is not a packet the monitor reads.
enum class TE131Error : std::uint8_t {
    None,
    Short,            // shorter than its kind's header
    Preamble,         // preamble or postamble size
    Identifier,       // not "ASC-E1.17"
    RootLayer,        // root flags or length
    RootVector,       // neither data nor extended
    FramingLayer,     // framing flags or length
    FramingVector,    // not one this root vector carries
    Universe,         // 0 or above 63999
    SyncAddress,      // above 63999 (data), 0 or above 63999 (synchronization)
    DMPLayer,         // DMP flags or length
    DMPVector,        // not set property
    AddressType,      // not 0xA1
    FirstProperty,    // not 0
    AddressIncrement, // not 1
    PropertyCount,    // not the DMP length less its header, or 0, or above 513
    DiscoveryLayer,   // discovery flags or length, or an odd list
    DiscoveryVector,  // not a universe list
    Page,             // page past the last page
};

// An E1.31 data packet, its fields pointing into the datagram it was read from.
struct TE131DataPacket {
    TACNCID CID;
    // Up to the name's first NUL, at most 64 bytes; UTF-8 as far as the source keeps to it.
    std::span<const std::uint8_t> SourceName;
    std::uint8_t Priority = 0;
    std::uint16_t SyncAddress = 0;
    std::uint8_t Sequence = 0;
    std::uint8_t Options = 0;
    std::uint16_t Universe = 0;
    std::uint8_t StartCode = 0;
    // The values after the start code: 0..512 of them.
    std::span<const std::uint8_t> Slots;

    bool Preview() const { return (Options & e131::kOptionPreview) != 0; }
    bool StreamTerminated() const { return (Options & e131::kOptionStreamTerminated) != 0; }
    bool ForceSynchronization() const { return (Options & e131::kOptionForceSynchronization) != 0; }
};

struct TE131SyncPacket {
    TACNCID CID;
    std::uint8_t Sequence = 0;
    std::uint16_t SyncAddress = 0;
};

// One page of a source's universe discovery listing.
struct TE131DiscoveryPage {
    TACNCID CID;
    std::span<const std::uint8_t> SourceName;
    std::uint8_t Page = 0;
    std::uint8_t LastPage = 0;
    // Two bytes per universe, big-endian; universe(i) reads them.
    std::span<const std::uint8_t> UniverseBytes;

    std::size_t UniverseCount() const { return UniverseBytes.size() / 2; }
    std::uint16_t Universe(std::size_t index) const;
};

using TE131Packet = std::variant<std::monostate, TE131DataPacket, TE131SyncPacket, TE131DiscoveryPage>;

// Reads one datagram. On success `out` holds the packet, pointing into `datagram`, and the result is
// TE131Error::None; otherwise `out` is left empty. Bytes after the root layer's length are ignored.
TE131Error readE131(std::span<const std::uint8_t> datagram, TE131Packet* out);

// The component identifier as a UUID, in the byte order the packet carries it.
QUuid cidUuid(const TACNCID& cid);

// A source name for the screen: UTF-8 (invalid sequences replaced), control characters shown as spaces, trimmed.
QString e131NameText(std::span<const std::uint8_t> name);
