#pragma once

#include "model/dmx_types.h"
#include "model/protocol_limits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// DDP packet layout: a 10-byte header, then one block of 512 channel levels.
namespace ddp {
inline constexpr std::size_t kFlagsOffset = 0;
inline constexpr std::size_t kSeqNoOffset = 1;
inline constexpr std::size_t kDataTypeOffset = 2;
inline constexpr std::size_t kSrcDestIDOffset = 3;
inline constexpr std::size_t kDataOffsetOffset = 4;
inline constexpr std::size_t kDataLengthOffset = 8;
inline constexpr std::size_t kHeaderSize = 10;
inline constexpr std::size_t kBlockSize = kDMXSlots;
inline constexpr std::size_t kPacketSize = kHeaderSize + kBlockSize;
static_assert(kHeaderSize == kDataLengthOffset + 2, "DDP header is 10 bytes");
static_assert(kPacketSize == 522);

inline constexpr std::uint8_t kFlagVersion1 = 0x40;
inline constexpr std::uint8_t kFlagPush = 0x01;
inline constexpr std::uint8_t kDataType = 2;
inline constexpr std::uint8_t kSrcDestID = 1;
inline constexpr std::uint8_t kMaxSeqNo = 15;

// The sequence number kept for `value`: 1..15 as given, anything else 1, so advancing past 15 gives 1. 0 would
// tell the receiver the sequence is unused, so it is never sent.
constexpr std::uint8_t seqNo(std::uint8_t value)
{
    return value >= 1 && value <= kMaxSeqNo ? value : 1;
}
} // namespace ddp

// What one DDP packet carries besides its block of levels.
struct TDDPHeader {
    std::uint8_t Flags = ddp::kFlagVersion1 | ddp::kFlagPush;
    std::uint8_t SeqNo = 1;
    std::uint8_t DataType = ddp::kDataType;
    std::uint8_t SrcDestID = ddp::kSrcDestID;
    std::uint32_t DataOffset = 0;
    std::uint16_t DataLength = static_cast<std::uint16_t>(ddp::kBlockSize);

    void SetFlag(std::uint8_t flag, bool value);
};

// The header as it goes on the wire, field by field, high byte first.
void buildDDPHeader(const TDDPHeader& header, std::span<std::uint8_t, ddp::kHeaderSize> out);
// One whole packet: the header, then the block of 512 levels.
void buildDDPPacket(const TDDPHeader& header, std::span<const std::uint8_t, ddp::kBlockSize> levels,
                    std::span<std::uint8_t, ddp::kPacketSize> out);
