#include "transport/ddp_classes.h"

#include "transport/wire.h"

#include <algorithm>

void TDDPSender::SetFlag(std::uint8_t flag, bool value)
{
    if (value)
        DDPPacket.Flags = static_cast<std::uint8_t>(DDPPacket.Flags | flag);
    else
        DDPPacket.Flags = static_cast<std::uint8_t>(DDPPacket.Flags & ~flag);
}

void TDDPSender::SetSeqNo(std::uint8_t value)
{
    fSeqNo.store(value >= 1 && value <= 15 ? value : 1, std::memory_order_relaxed);
}

void TDDPSender::writeHeader(std::uint8_t* out) const
{
    putU8(out + ddp::kFlagsOffset, DDPPacket.Flags);
    putU8(out + ddp::kSeqNoOffset, SeqNo());
    putU8(out + ddp::kDataTypeOffset, DDPPacket.DataType);
    putU8(out + ddp::kSrcDestIDOffset, DDPPacket.SrcDestID);
    putU32BE(out + ddp::kDataOffsetOffset, DDPPacket.DataOffset);
    putU16BE(out + ddp::kDataLengthOffset, DDPPacket.DataLength);
}

void TDDPSender::WritePacket(std::span<std::uint8_t, ddp::kPacketSize> out)
{
    DDPPacket.DataLength = static_cast<std::uint16_t>(ddp::kBlockSize);
    writeHeader(out.data());
    std::copy(DDPPacket.Data.begin(), DDPPacket.Data.end(), out.data() + ddp::kHeaderSize);
}

QByteArray TDDPSender::Data()
{
    QByteArray packet(static_cast<qsizetype>(ddp::kPacketSize), Qt::Uninitialized);
    WritePacket(
        std::span<std::uint8_t, ddp::kPacketSize>(reinterpret_cast<std::uint8_t*>(packet.data()), ddp::kPacketSize));
    return packet;
}

QByteArray TDDPSender::Header()
{
    DDPPacket.DataOffset = 0;
    DDPPacket.DataLength = 0;
    QByteArray header(static_cast<qsizetype>(ddp::kHeaderSize), Qt::Uninitialized);
    writeHeader(reinterpret_cast<std::uint8_t*>(header.data()));
    return header;
}
