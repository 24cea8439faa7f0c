/*
 * Parses one E1.31 datagram in place into a data packet, a synchronization packet or a discovery
 * page, or into the error code of the first check that failed. readE131 checks the preamble,
 * identifier and root layer, takes the packet's end from the root length, then dispatches on the
 * root vector to readData or, for extended packets, on the framing vector to readSync or
 * readDiscovery. Each reader checks its own layers against that end before filling a struct whose
 * spans point into the datagram, so the datagram must outlive the packet. readCID and cidUuid use
 * the same 16-byte layout, so a CID turns back into the bytes it came from.
 */
#include "transport/acn_reader.h"

#include "transport/name_text.h"
#include "transport/wire.h"

#include <algorithm>
#include <array>

namespace {
using namespace e131;

// The smallest root layer that holds a framing layer's flags, length and vector.
constexpr std::size_t kMinExtendedSize = kFramingVectorOffset + 4;

// A flags-and-length word whose flags are 0x7 and whose length runs from `layerStart` exactly to `end`.
bool layerSpans(const std::uint8_t* p, std::size_t wordOffset, std::size_t layerStart, std::size_t end)
{
    // The length is counted from the layer's own start. For example, with layerStart 38 and end
    // 126, only a length field of 0x058 passes, and the flags nibble must match as well.
    const std::uint16_t word = getU16BE(p + wordOffset);
    return (word & kFlagsMask) == kFlags && (word & kLengthMask) == end - layerStart;
}

// The first three fields are big-endian, D4 takes bytes 8 and 9, and the last six bytes are copied
// as they stand into D5.
TACNCID readCID(const std::uint8_t* p)
{
    TACNCID cid;
    cid.D1 = getU32BE(p);
    cid.D2 = getU16BE(p + 4);
    cid.D3 = getU16BE(p + 6);
    // D4 holds GUID bytes 8 and 9 in memory order, byte 8 low.
    cid.D4 = static_cast<std::uint16_t>(p[8] | p[9] << 8);
    std::copy(p + 10, p + 16, cid.D5.begin());
    return cid;
}

// The scan stops after kSourceNameSize bytes, so a field with no NUL yields the whole field. The
// bytes are not decoded here.
std::span<const std::uint8_t> sourceName(const std::uint8_t* p)
{
    const std::uint8_t* field = p + kSourceNameOffset;
    const std::uint8_t* end = std::find(field, field + kSourceNameSize, std::uint8_t{0});
    return {field, static_cast<std::size_t>(end - field)};
}

// `end` is the root layer's end rather than the datagram size, so every length below is checked
// against what the root layer claims. The order of the checks decides which error is reported.
TE131Error readData(const std::uint8_t* p, std::size_t end, TE131Packet* out)
{
    if (end < kPacketOverhead)
        return TE131Error::Short;
    if (!layerSpans(p, kFramingFlagsLengthOffset, kFramingLayerStart, end))
        return TE131Error::FramingLayer;
    if (getU32BE(p + kFramingVectorOffset) != kFramingVectorData)
        return TE131Error::FramingVector;
    TE131DataPacket data;
    data.Universe = getU16BE(p + kUniverseOffset);
    // Universe 0 and anything above 63999 are rejected.
    if (!isUniverse(data.Universe))
        return TE131Error::Universe;
    data.SyncAddress = getU16BE(p + kSyncAddressOffset);
    // A data packet may carry synchronization address 0, unlike readSync.
    if (data.SyncAddress > kMaxUniverse)
        return TE131Error::SyncAddress;
    if (!layerSpans(p, kDMPFlagsLengthOffset, kDMPLayerStart, end))
        return TE131Error::DMPLayer;
    if (p[kDMPVectorOffset] != kDMPVectorSetProperty)
        return TE131Error::DMPVector;
    if (p[kAddressTypeOffset] != kDMPAddressType)
        return TE131Error::AddressType;
    if (getU16BE(p + kFirstPropertyOffset) != 0)
        return TE131Error::FirstProperty;
    if (getU16BE(p + kAddressIncrementOffset) != kAddressIncrement)
        return TE131Error::AddressIncrement;
    const std::size_t count = getU16BE(p + kPropertyCountOffset);
    // The count must equal exactly the bytes left after the DMP header, which is end minus
    // kPropertyValuesOffset. Because it is nonzero, the start code read below lies inside the
    // layer. A full universe has count 513, and Slots then holds 512 values.
    if (count == 0 || count > kMaxPropertyCount || count != end - kDMPLayerStart - kDMPHeaderSize)
        return TE131Error::PropertyCount;

    data.CID = readCID(p + kCIDOffset);
    data.SourceName = sourceName(p);
    data.Priority = p[kPriorityOffset];
    data.Sequence = p[kSequenceOffset];
    data.Options = p[kOptionsOffset];
    data.StartCode = p[kPropertyValuesOffset];
    // The slots exclude the start code, so there are count - 1 of them, from 0 to 512.
    data.Slots = {p + kPropertyValuesOffset + 1, count - 1};
    *out = data;
    return TE131Error::None;
}

TE131Error readSync(const std::uint8_t* p, std::size_t end, TE131Packet* out)
{
    // A layer too small to hold the fields is reported as Short, and any other wrong size as
    // FramingLayer.
    if (end < kSyncPacketSize)
        return TE131Error::Short;
    // The layer has no room for more: a longer one is no synchronization packet.
    if (end != kSyncPacketSize || !layerSpans(p, kFramingFlagsLengthOffset, kFramingLayerStart, end))
        return TE131Error::FramingLayer;
    TE131SyncPacket sync;
    sync.SyncAddress = getU16BE(p + kSyncPacketAddressOffset);
    // Address 0 is rejected here, although a data packet accepts it.
    if (!isUniverse(sync.SyncAddress))
        return TE131Error::SyncAddress;
    sync.CID = readCID(p + kCIDOffset);
    sync.Sequence = p[kSyncSequenceOffset];
    *out = sync;
    return TE131Error::None;
}

TE131Error readDiscovery(const std::uint8_t* p, std::size_t end, TE131Packet* out)
{
    // An empty universe list passes, as long as the header up to the list fits.
    if (end < kDiscoveryUniversesOffset)
        return TE131Error::Short;
    if (!layerSpans(p, kFramingFlagsLengthOffset, kFramingLayerStart, end))
        return TE131Error::FramingLayer;
    const std::size_t listBytes = end - kDiscoveryUniversesOffset;
    // Both the framing and discovery lengths must run to `end`. The list must hold whole two-byte
    // entries, at most kUniversesPerPage of them.
    if (!layerSpans(p, kDiscoveryFlagsLengthOffset, kDiscoveryLayerStart, end) || listBytes % 2 != 0 ||
        listBytes > 2 * kUniversesPerPage)
        return TE131Error::DiscoveryLayer;
    if (getU32BE(p + kDiscoveryVectorOffset) != kDiscoveryVectorUniverseList)
        return TE131Error::DiscoveryVector;
    TE131DiscoveryPage page;
    page.Page = p[kDiscoveryPageOffset];
    page.LastPage = p[kDiscoveryLastPageOffset];
    // Page equal to LastPage is allowed, which covers a one-page listing.
    if (page.Page > page.LastPage)
        return TE131Error::Page;
    page.CID = readCID(p + kCIDOffset);
    page.SourceName = sourceName(p);
    page.UniverseBytes = {p + kDiscoveryUniversesOffset, listBytes};
    *out = page;
    return TE131Error::None;
}
} // namespace

// `index` must be below UniverseCount(); no bounds check is made here.
std::uint16_t TE131DiscoveryPage::Universe(std::size_t index) const
{
    return getU16BE(UniverseBytes.data() + 2 * index);
}

TE131Error readE131(std::span<const std::uint8_t> datagram, TE131Packet* out)
{
    *out = std::monostate{};
    const std::uint8_t* p = datagram.data();
    const std::size_t size = datagram.size();
    // kMinExtendedSize covers every fixed read up to the framing vector, before the root length is
    // known.
    if (size < kMinExtendedSize)
        return TE131Error::Short;
    if (getU16BE(p + kPreambleSizeOffset) != kPreambleSize || getU16BE(p + kPostambleSizeOffset) != kPostambleSize)
        return TE131Error::Preamble;
    if (!std::equal(kIdentifier.begin(), kIdentifier.end(), p + kIdentifierOffset))
        return TE131Error::Identifier;
    // The root layer says where the packet ends; it may not claim more than arrived.
    const std::uint16_t rootWord = getU16BE(p + kRootFlagsLengthOffset);
    // The root length is 12 bits. For example, word 0x726E gives length 622, so end is
    // kRootLayerStart + 622.
    const std::size_t end = kRootLayerStart + (rootWord & kLengthMask);
    // Requiring end of at least kMinExtendedSize keeps the vector reads below within the declared
    // layer as well as within the datagram.
    if ((rootWord & kFlagsMask) != kFlags || end > size || end < kMinExtendedSize)
        return TE131Error::RootLayer;

    const std::uint32_t rootVector = getU32BE(p + kRootVectorOffset);
    // Data packets are dispatched on the root vector alone, and readData checks their framing
    // vector itself.
    if (rootVector == kRootVectorData)
        return readData(p, end, out);
    if (rootVector != kRootVectorExtended)
        return TE131Error::RootVector;
    const std::uint32_t framingVector = getU32BE(p + kFramingVectorOffset);
    if (framingVector == kFramingVectorSynchronization)
        return readSync(p, end, out);
    if (framingVector == kFramingVectorDiscovery)
        return readDiscovery(p, end, out);
    return TE131Error::FramingVector;
}

// Invalid UTF-8 is replaced during decoding, and plainNameText then shapes the result for display.
QString e131NameText(std::span<const std::uint8_t> name)
{
    return plainNameText(
        QString::fromUtf8(reinterpret_cast<const char*>(name.data()), static_cast<qsizetype>(name.size())));
}

// The 16 bytes are rebuilt exactly as readCID read them. fromRfc4122 takes them in that order, so
// the UUID follows the packet's byte order.
QUuid cidUuid(const TACNCID& cid)
{
    std::array<std::uint8_t, kCIDSize> bytes{};
    putU32BE(bytes.data(), cid.D1);
    putU16BE(bytes.data() + 4, cid.D2);
    putU16BE(bytes.data() + 6, cid.D3);
    // D4 holds GUID bytes 8 and 9 in memory order, byte 8 low.
    putU8(bytes.data() + 8, static_cast<std::uint8_t>(cid.D4));
    putU8(bytes.data() + 9, static_cast<std::uint8_t>(cid.D4 >> 8));
    std::copy(cid.D5.begin(), cid.D5.end(), bytes.begin() + 10);
    return QUuid::fromRfc4122(
        QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}
