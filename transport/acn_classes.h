#pragma once

#include "model/dmx_types.h"
#include "model/protocol_limits.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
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
inline constexpr std::size_t kReservedOffset = 109;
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
};

// Builds one E1.31 data packet with `slotCount` slots (1..512) into `out`, which must hold packetSize(slotCount)
// bytes; the start code of `source` goes in front of the slots. Returns the packet length.
std::size_t buildSACNPacket(const TSACNSource& source, std::uint16_t universe, std::uint8_t sequence,
                            const TDMXArray& levels, int slotCount, std::span<std::uint8_t> out);

// The component identifier of a GUID, in the byte order its text form reads.
TACNCID cidFromUuid(const QUuid& uid);
// A source name as the packet carries it: UTF-8, cut to 63 bytes without splitting a character.
QByteArray sourceNameBytes(const QString& name);

// Holder of the live frame that every connection sends, and of the E1.31 sequence number. Level sources
// write the frame on the UI thread while the frame sender copies it out; what a packet carries besides
// the levels comes to the frame sender with its published configuration.
class TSACNSender {
public:
    std::uint8_t SequenceNumber() const { return fSequenceNumber.load(std::memory_order_relaxed); }
    void SetSequenceNumber(std::uint8_t value) { fSequenceNumber.store(value, std::memory_order_relaxed); }
    // Returns the number the frame just sent carried; 255 wraps to 0.
    std::uint8_t AdvanceSequenceNumber() { return fSequenceNumber.fetch_add(1, std::memory_order_relaxed); }

    // Live frame access. SetAllSlots and SetLevels leave slot 0 (the start code) alone; SetBlockOfSlots
    // writes the inclusive range it is given, cut to 0..512.
    void SetAllSlots(std::uint8_t value);
    void SetBlockOfSlots(std::uint8_t value, int firstChannel, int lastChannel);
    void SetLevels(const TDMXArray& source);
    TDMXArray Levels() const;

    // The frame sender's per-frame copy; puts `startCode` into slot 0 of the live frame first, so the frame
    // shows what went out.
    TDMXArray TakeFrame(std::uint8_t startCode);

private:
    mutable std::mutex fLock;
    TDMXArray fLevels{};
    std::atomic<std::uint8_t> fSequenceNumber{0};
};
