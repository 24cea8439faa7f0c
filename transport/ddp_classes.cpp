#include "transport/ddp_classes.h"

#include "transport/wire.h"

#include <algorithm>

void TDDPHeader::SetFlag(std::uint8_t flag, bool value)
{
    Flags = value ? static_cast<std::uint8_t>(Flags | flag) : static_cast<std::uint8_t>(Flags & ~flag);
}

void buildDDPHeader(const TDDPHeader& header, std::span<std::uint8_t, ddp::kHeaderSize> out)
{
    std::uint8_t* p = out.data();
    putU8(p + ddp::kFlagsOffset, header.Flags);
    putU8(p + ddp::kSeqNoOffset, header.SeqNo);
    putU8(p + ddp::kDataTypeOffset, header.DataType);
    putU8(p + ddp::kSrcDestIDOffset, header.SrcDestID);
    putU32BE(p + ddp::kDataOffsetOffset, header.DataOffset);
    putU16BE(p + ddp::kDataLengthOffset, header.DataLength);
}

void buildDDPPacket(const TDDPHeader& header, std::span<const std::uint8_t, ddp::kBlockSize> levels,
                    std::span<std::uint8_t, ddp::kPacketSize> out)
{
    buildDDPHeader(header, out.first<ddp::kHeaderSize>());
    std::copy(levels.begin(), levels.end(), out.begin() + ddp::kHeaderSize);
}
