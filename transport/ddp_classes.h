#pragma once

#include "model/dmx_types.h"

#include <QByteArray>

#include <array>
#include <atomic>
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
inline constexpr std::uint16_t kPort = 4048;
// The frame sender sends at most this many 512-channel blocks per frame.
inline constexpr int kMaxBlocks = 12;
} // namespace ddp

// The packet as the frame sender fills it; serialised field by field, never by memory layout.
struct TDDPPacket {
    std::uint8_t Flags = ddp::kFlagVersion1 | ddp::kFlagPush;
    std::uint8_t DataType = ddp::kDataType;
    std::uint8_t SrcDestID = ddp::kSrcDestID;
    std::uint32_t DataOffset = 0;
    std::uint16_t DataLength = 0;
    std::array<std::uint8_t, ddp::kBlockSize> Data{};
};

// DDP packet builder. The packet belongs to the frame sender thread; SeqNo is also read by the status bar,
// so it alone is atomic.
class TDDPSender {
public:
    void SetFlag(std::uint8_t flag, bool value);

    std::uint8_t SeqNo() const { return fSeqNo.load(std::memory_order_relaxed); }
    // 1..15 is stored as given; anything else stores 1, so advancing past 15 gives 1.
    void SetSeqNo(std::uint8_t value);

    // The whole packet with DataLength 512.
    QByteArray Data();
    // The header alone, with offset and length zero.
    QByteArray Header();
    // Data() into a caller's buffer, for the frame sender's hot path.
    void WritePacket(std::span<std::uint8_t, ddp::kPacketSize> out);

    TDDPPacket DDPPacket;

private:
    void writeHeader(std::uint8_t* out) const;

    std::atomic<std::uint8_t> fSeqNo{1};
};
