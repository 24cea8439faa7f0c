/*
 * Builds the three E1.31 packet kinds (data, synchronization and universe discovery) into buffers
 * the caller supplies, at the offsets set in namespace e131. Each builder first checks that the
 * buffer is large enough and returns 0 if it is not. It then writes the shared root layer with
 * writeRootLayer, adds its own framing layer and payload, and returns the packet length. Every
 * flags-and-length word is computed from the total length, so each builder fixes that length
 * before writing anything. cidFromUuid and sourceNameBytes prepare the CID and Name fields that a
 * TSACNSource carries into these builders.
 */
#include "transport/acn_classes.h"

#include "model/global.h"
#include "transport/wire.h"

#include <algorithm>
#include <cstring>

namespace {
std::uint16_t flagsAndLength(std::size_t packetLength, std::size_t layerStart)
{
    // The length counts from the layer's start to the end of the packet. For a 512-slot data
    // packet of 638 bytes, the root layer starts at 16, giving 622 (0x26E), and ORing in kFlags
    // gives 0x726E.
    return static_cast<std::uint16_t>(e131::kFlags | ((packetLength - layerStart) & 0x0FFFu));
}

// The root layer every packet of the protocol starts with, up to and including the CID.
void writeRootLayer(std::uint8_t* p, std::size_t length, std::uint32_t vector, const TACNCID& cid)
{
    using namespace e131;
    putU16BE(p + kPreambleSizeOffset, kPreambleSize);
    putU16BE(p + kPostambleSizeOffset, kPostambleSize);
    std::copy(kIdentifier.begin(), kIdentifier.end(), p + kIdentifierOffset);
    putU16BE(p + kRootFlagsLengthOffset, flagsAndLength(length, kRootLayerStart));
    putU32BE(p + kRootVectorOffset, vector);

    putU32BE(p + kCIDOffset, cid.D1);
    putU16BE(p + kCIDOffset + 4, cid.D2);
    putU16BE(p + kCIDOffset + 6, cid.D3);
    // D4 holds GUID bytes 8 and 9 in memory order (byte 8 low), so it goes out low byte first.
    putU8(p + kCIDOffset + 8, static_cast<std::uint8_t>(cid.D4));
    putU8(p + kCIDOffset + 9, static_cast<std::uint8_t>(cid.D4 >> 8));
    std::copy(cid.D5.begin(), cid.D5.end(), p + kCIDOffset + 10);
}

void writeSourceName(std::uint8_t* p, const QByteArray& name)
{
    using namespace e131;
    // Zeroing the whole field first and then copying at most 63 bytes leaves the last byte zero,
    // so receivers always find the name NUL-terminated.
    std::memset(p + kSourceNameOffset, 0, kSourceNameSize);
    std::memcpy(p + kSourceNameOffset, name.constData(),
                std::min<std::size_t>(static_cast<std::size_t>(name.size()), kSourceNameSize - 1));
}
} // namespace

std::size_t buildSACNPacket(const TSACNSource& source, std::uint16_t universe, std::uint8_t sequence,
                            const TDMXArray& levels, int slotCount, std::span<std::uint8_t> out, std::uint8_t options)
{
    using namespace e131;
    // A count of 0 becomes 1, and anything over kDMXSlots becomes kDMXSlots, so the length never
    // exceeds kMaxPacketSize.
    slotCount = std::clamp(slotCount, 1, kDMXSlots);
    const std::size_t length = packetSize(slotCount);
    // Nothing is written when the buffer is too small.
    if (out.size() < length)
        return 0;
    std::uint8_t* p = out.data();

    writeRootLayer(p, length, kRootVectorData, source.CID);

    putU16BE(p + kFramingFlagsLengthOffset, flagsAndLength(length, kFramingLayerStart));
    putU32BE(p + kFramingVectorOffset, kFramingVectorData);
    writeSourceName(p, source.Name);
    putU8(p + kPriorityOffset, source.Priority);
    putU16BE(p + kSyncAddressOffset, source.SyncAddress);
    putU8(p + kSequenceOffset, sequence);
    putU8(p + kOptionsOffset, options);
    putU16BE(p + kUniverseOffset, universe);

    putU16BE(p + kDMPFlagsLengthOffset, flagsAndLength(length, kDMPLayerStart));
    putU8(p + kDMPVectorOffset, kDMPVectorSetProperty);
    putU8(p + kAddressTypeOffset, kDMPAddressType);
    putU16BE(p + kFirstPropertyOffset, 0);
    putU16BE(p + kAddressIncrementOffset, kAddressIncrement);
    // The start code counts as a property, so 512 slots give a count of 513.
    putU16BE(p + kPropertyCountOffset, static_cast<std::uint16_t>(slotCount + 1));
    putU8(p + kPropertyValuesOffset, source.StartCode);
    // Copies levels[1] through levels[slotCount]; index 0 is not sent, because the start code
    // comes from the source instead.
    std::memcpy(p + kPropertyValuesOffset + 1, levels.data() + 1, static_cast<std::size_t>(slotCount));
    return length;
}

std::size_t buildSyncPacket(const TACNCID& cid, std::uint8_t sequence, std::uint16_t syncAddress,
                            std::span<std::uint8_t> out)
{
    using namespace e131;
    if (out.size() < kSyncPacketSize)
        return 0;
    std::uint8_t* p = out.data();
    // Carries no source name: the framing layer ends with sequence, address and two reserved
    // bytes, 49 bytes in all.
    writeRootLayer(p, kSyncPacketSize, kRootVectorExtended, cid);
    putU16BE(p + kFramingFlagsLengthOffset, flagsAndLength(kSyncPacketSize, kFramingLayerStart));
    putU32BE(p + kFramingVectorOffset, kFramingVectorSynchronization);
    putU8(p + kSyncSequenceOffset, sequence);
    putU16BE(p + kSyncPacketAddressOffset, syncAddress);
    putU16BE(p + kSyncReservedOffset, 0);
    return kSyncPacketSize;
}

std::size_t buildDiscoveryPacket(const TSACNSource& source, std::span<const std::uint16_t> universes,
                                 std::span<std::uint8_t> out)
{
    using namespace e131;
    // A list of more than 512 universes would need several pages, so it is refused.
    if (universes.size() > kUniversesPerPage)
        return 0;
    // For example, 3 universes give 120 + 2 × 3 = 126 bytes.
    const std::size_t length = discoveryPacketSize(universes.size());
    if (out.size() < length)
        return 0;
    std::uint8_t* p = out.data();
    writeRootLayer(p, length, kRootVectorExtended, source.CID);
    putU16BE(p + kFramingFlagsLengthOffset, flagsAndLength(length, kFramingLayerStart));
    putU32BE(p + kFramingVectorOffset, kFramingVectorDiscovery);
    writeSourceName(p, source.Name);
    putU32BE(p + kDiscoveryReservedOffset, 0);
    putU16BE(p + kDiscoveryFlagsLengthOffset, flagsAndLength(length, kDiscoveryLayerStart));
    putU32BE(p + kDiscoveryVectorOffset, kDiscoveryVectorUniverseList);
    // The whole list is one page: the first and the last.
    putU8(p + kDiscoveryPageOffset, 0);
    putU8(p + kDiscoveryLastPageOffset, 0);
    std::uint8_t* entry = p + kDiscoveryUniversesOffset;
    // Universes go out in the order given, so the caller must sort them.
    for (const std::uint16_t universe : universes) {
        putU16BE(entry, universe);
        entry += 2;
    }
    return length;
}

TACNCID cidFromUuid(const QUuid& uid)
{
    TACNCID cid;
    cid.D1 = uid.data1;
    cid.D2 = uid.data2;
    cid.D3 = uid.data3;
    // Byte 8 goes in the low half, and writeRootLayer sends it first, so bytes 8 and 9 reach the
    // wire in the GUID's own order.
    cid.D4 = static_cast<std::uint16_t>(uid.data4[0] | (uid.data4[1] << 8));
    std::copy(uid.data4 + 2, uid.data4 + 8, cid.D5.begin());
    return cid;
}

QByteArray sourceNameBytes(const QString& name)
{
    // Keeping one byte short of the field leaves room for the zero that writeSourceName relies on.
    return boundedUtf8(name, static_cast<qsizetype>(e131::kSourceNameSize) - 1);
}
