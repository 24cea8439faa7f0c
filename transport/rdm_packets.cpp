/*
 * Encodes and decodes E1.20 packets, discovery responses and parameter payloads as free functions
 * with no shared state. buildRdmPacket lays out the 24-byte header, the data and the checksum in a
 * 257-byte buffer, and rdmPacketBytes copies the used part into a vector. readRdmPacket checks
 * size, start codes, lengths and checksum, in that order, before it fills a TRdmPacket. The
 * discovery response sends every byte as an encodePair pair, so overlapping answers fail
 * decodePair or the checksum. The remaining helpers move DEVICE_INFO, labels, personality
 * descriptions and 16-bit parameters to and from bytes.
 */
#include "transport/rdm_packets.h"

#include "transport/dmx_dongle.h"
#include "transport/wire.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace {
// These are the zero-padded widths for 16-bit and 32-bit hexadecimal fields.
constexpr int kHexDigits16 = 4;
constexpr int kHexDigits32 = 8;
constexpr int kHex = 16;

struct TNackName {
    std::uint16_t Reason;
    const char16_t* Name;
};
// nackReasonName searches this list from the front; a code missing from it is shown as a
// hexadecimal number.
constexpr std::array<TNackName, 11> kNackNames{{
    {rdm::kNrUnknownPid, u"UNKNOWN_PID"},
    {rdm::kNrFormatError, u"FORMAT_ERROR"},
    {rdm::kNrHardwareFault, u"HARDWARE_FAULT"},
    {rdm::kNrProxyReject, u"PROXY_REJECT"},
    {rdm::kNrWriteProtect, u"WRITE_PROTECT"},
    {rdm::kNrUnsupportedCommandClass, u"UNSUPPORTED_COMMAND_CLASS"},
    {rdm::kNrDataOutOfRange, u"DATA_OUT_OF_RANGE"},
    {rdm::kNrBufferFull, u"BUFFER_FULL"},
    {rdm::kNrPacketSizeUnsupported, u"PACKET_SIZE_UNSUPPORTED"},
    {rdm::kNrSubDeviceOutOfRange, u"SUB_DEVICE_OUT_OF_RANGE"},
    {rdm::kNrProxyBufferFull, u"PROXY_BUFFER_FULL"},
}};

bool isControl(char16_t c)
{
    // Covers the C0 controls, DEL and the C1 range; rdmText only passes code points up to 0xFF
    // here.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// One byte as the discovery response sends it, and back: the two halves together keep every bit.
void encodePair(std::uint8_t value, std::uint8_t* p)
{
    // The two masks are disjoint and together cover all eight bits. For example, 0x3C is sent as
    // 0xBE and 0x7D, and 0xBE & 0x7D is 0x3C again.
    p[0] = static_cast<std::uint8_t>(value | rdm::kEncodeHigh);
    p[1] = static_cast<std::uint8_t>(value | rdm::kEncodeLow);
}

// False where a half lacks the bits its encoding always sets: no single device sent that.
bool decodePair(const std::uint8_t* p, std::uint8_t* value)
{
    if ((p[0] & rdm::kEncodeHigh) != rdm::kEncodeHigh || (p[1] & rdm::kEncodeLow) != rdm::kEncodeLow)
        return false;
    *value = static_cast<std::uint8_t>(p[0] & p[1]);
    return true;
}
} // namespace

QString TRdmUid::ToString() const
{
    // For example, manufacturer 0x6574 with device 0x12 gives "6574:00000012".
    return QStringLiteral("%1:%2")
        .arg(Manufacturer, kHexDigits16, kHex, QChar(u'0'))
        .arg(Device, kHexDigits32, kHex, QChar(u'0'))
        .toUpper();
}

void putUid(std::uint8_t* p, const TRdmUid& uid)
{
    // A UID is six bytes: the manufacturer, then the device, both big-endian.
    putU16BE(p, uid.Manufacturer);
    putU32BE(p + 2, uid.Device);
}

TRdmUid getUid(const std::uint8_t* p)
{
    return {getU16BE(p), getU32BE(p + 2)};
}

std::uint16_t rdmChecksum(std::span<const std::uint8_t> bytes)
{
    // Sums in unsigned int and keeps the low 16 bits; a sum of 0x10005, for example, gives 0x0005.
    return static_cast<std::uint16_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

std::size_t buildRdmPacket(const TRdmPacket& packet, std::span<std::uint8_t, rdm::kMaxPacketSize> out)
{
    using namespace rdm;
    // When the data is too large, nothing is written to `out` and 0 is returned.
    if (packet.Data.size() > kMaxParameterData)
        return 0;
    std::uint8_t* p = out.data();
    // For example, four data bytes give a message length of 28 and a returned size of 30.
    const std::size_t length = kParameterDataOffset + packet.Data.size();
    putU8(p + kStartCodeOffset, kStartCode);
    putU8(p + kSubStartCodeOffset, kSubStartCode);
    putU8(p + kMessageLengthOffset, static_cast<std::uint8_t>(length));
    putUid(p + kDestinationOffset, packet.Destination);
    putUid(p + kSourceOffset, packet.Source);
    putU8(p + kTransactionOffset, packet.Transaction);
    putU8(p + kPortIdOffset, packet.PortIdOrResponseType);
    putU8(p + kMessageCountOffset, packet.MessageCount);
    putU16BE(p + kSubDeviceOffset, packet.SubDevice);
    putU8(p + kCommandClassOffset, packet.CommandClass);
    putU16BE(p + kPidOffset, packet.Pid);
    putU8(p + kPdlOffset, static_cast<std::uint8_t>(packet.Data.size()));
    std::copy(packet.Data.begin(), packet.Data.end(), p + kParameterDataOffset);
    // The checksum follows the last data byte and covers everything from the start code up to it.
    putU16BE(p + length, rdmChecksum(std::span(p, length)));
    return length + kChecksumSize;
}

std::vector<std::uint8_t> rdmPacketBytes(const TRdmPacket& packet)
{
    std::array<std::uint8_t, rdm::kMaxPacketSize> buffer{};
    const std::size_t size = buildRdmPacket(packet, buffer);
    // A build that returns 0 yields an empty vector, which exchange treats as a failed line.
    return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)};
}

TRdmReadError readRdmPacket(std::span<const std::uint8_t> bytes, TRdmPacket* out)
{
    using namespace rdm;
    // At least 26 bytes: the header and the checksum.
    if (bytes.size() < kMinPacketSize)
        return TRdmReadError::reShort;
    const std::uint8_t* p = bytes.data();
    if (p[kStartCodeOffset] != kStartCode || p[kSubStartCodeOffset] != kSubStartCode)
        return TRdmReadError::reNotRdm;
    const std::size_t length = p[kMessageLengthOffset];
    // A message length below 24, or a parameter length that is not length − 24, is rejected; a
    // length of 26, for example, needs a parameter length of 2.
    if (length < kParameterDataOffset || p[kPdlOffset] != length - kParameterDataOffset)
        return TRdmReadError::reNotRdm;
    // Only after the length is known can the checksum's presence be checked; any bytes after it
    // are ignored.
    if (bytes.size() < length + kChecksumSize)
        return TRdmReadError::reShort;
    if (getU16BE(p + length) != rdmChecksum(bytes.first(length)))
        return TRdmReadError::reBadChecksum;

    TRdmPacket packet;
    packet.Destination = getUid(p + kDestinationOffset);
    packet.Source = getUid(p + kSourceOffset);
    packet.Transaction = p[kTransactionOffset];
    packet.PortIdOrResponseType = p[kPortIdOffset];
    packet.MessageCount = p[kMessageCountOffset];
    packet.SubDevice = getU16BE(p + kSubDeviceOffset);
    packet.CommandClass = p[kCommandClassOffset];
    packet.Pid = getU16BE(p + kPidOffset);
    packet.Data.assign(p + kParameterDataOffset, p + length);
    *out = std::move(packet);
    return TRdmReadError::reNone;
}

QString hexText(std::uint16_t value)
{
    // The prefix stays lowercase and the digits are uppercase, as in "0x00F0".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, kHexDigits16, kHex, QChar(u'0')).toUpper();
}

QString nackReasonName(std::uint16_t reason)
{
    const auto found =
        std::find_if(kNackNames.begin(), kNackNames.end(), [reason](const TNackName& n) { return n.Reason == reason; });
    if (found != kNackNames.end())
        return QString::fromUtf16(found->Name);
    return QStringLiteral("NACK ") + hexText(reason);
}

std::vector<std::uint8_t> discoveryBranchData(TRdmUid lower, TRdmUid upper)
{
    // Twelve bytes: the lower bound's UID, then the upper bound's.
    std::vector<std::uint8_t> data(2 * rdm::kUidSize);
    putUid(data.data(), lower);
    putUid(data.data() + rdm::kUidSize, upper);
    return data;
}

std::size_t encodeDiscoveryResponse(const TRdmUid& uid, std::size_t preamble,
                                    std::span<std::uint8_t, rdm::kMaxDiscoveryResponseSize> out)
{
    using namespace rdm;
    // The preamble is capped at seven bytes, so the result always fits the 24-byte buffer.
    preamble = std::min(preamble, kMaxDiscoveryPreamble);
    std::uint8_t* p = out.data();
    std::fill_n(p, preamble, kDiscoveryPreamble);
    p += preamble;
    *p++ = kDiscoverySeparator;
    std::array<std::uint8_t, kUidSize> raw{};
    putUid(raw.data(), uid);
    std::uint8_t* encoded = p;
    for (const std::uint8_t byte : raw) {
        encodePair(byte, p);
        p += 2;
    }
    // The checksum is summed over the twelve encoded bytes, not the raw UID, and is itself sent as
    // four encoded bytes. The returned size runs from 17 (no preamble) to 24.
    const std::uint16_t checksum = rdmChecksum(std::span(encoded, kEncodedUidSize));
    encodePair(static_cast<std::uint8_t>(checksum >> 8), p);
    encodePair(static_cast<std::uint8_t>(checksum), p + 2);
    return preamble + 1 + kEncodedUidSize + kEncodedChecksumSize;
}

TDiscoveryAnswer decodeDiscoveryResponse(std::span<const std::uint8_t> bytes, TRdmUid* uid)
{
    using namespace rdm;
    // Only an empty answer counts as none; any bytes that fail a check below count as a collision.
    if (bytes.empty())
        return TDiscoveryAnswer::daNone;
    std::size_t at = 0;
    // The preamble bytes are skipped. More than seven of them, fewer than 17 bytes after them, or
    // a missing separator all count as a collision; bytes after the checksum are ignored.
    while (at < bytes.size() && bytes[at] == kDiscoveryPreamble)
        ++at;
    if (at > kMaxDiscoveryPreamble || bytes.size() - at < 1 + kEncodedUidSize + kEncodedChecksumSize ||
        bytes[at] != kDiscoverySeparator)
        return TDiscoveryAnswer::daCollision;
    const std::uint8_t* encoded = bytes.data() + at + 1;
    std::array<std::uint8_t, kUidSize + kChecksumSize> decoded{};
    // Eight pairs are decoded: six UID bytes, then the two checksum bytes.
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (!decodePair(encoded + 2 * i, &decoded[i]))
            return TDiscoveryAnswer::daCollision;
    }
    if (getU16BE(decoded.data() + kUidSize) != rdmChecksum(std::span(encoded, kEncodedUidSize)))
        return TDiscoveryAnswer::daCollision;
    *uid = getUid(decoded.data());
    return TDiscoveryAnswer::daUid;
}

std::vector<std::uint8_t> deviceInfoData(const TRdmDeviceInfo& info)
{
    using namespace rdm;
    // The buffer is zero-filled, so every one of the 19 bytes is set even before the fields are
    // written.
    std::vector<std::uint8_t> data(kDeviceInfoSize);
    std::uint8_t* p = data.data();
    putU16BE(p + kDeviceInfoProtocolOffset, info.ProtocolVersion);
    putU16BE(p + kDeviceInfoModelOffset, info.ModelId);
    putU16BE(p + kDeviceInfoCategoryOffset, info.ProductCategory);
    putU32BE(p + kDeviceInfoSoftwareOffset, info.SoftwareVersionId);
    putU16BE(p + kDeviceInfoFootprintOffset, info.Footprint);
    putU8(p + kDeviceInfoPersonalityOffset, info.CurrentPersonality);
    putU8(p + kDeviceInfoPersonalityCountOffset, info.PersonalityCount);
    putU16BE(p + kDeviceInfoStartAddressOffset, info.StartAddress);
    putU16BE(p + kDeviceInfoSubDeviceCountOffset, info.SubDeviceCount);
    putU8(p + kDeviceInfoSensorCountOffset, info.SensorCount);
    return data;
}

std::optional<TRdmDeviceInfo> readDeviceInfo(std::span<const std::uint8_t> data)
{
    using namespace rdm;
    // Any size other than exactly 19 bytes is rejected, whether shorter or longer.
    if (data.size() != kDeviceInfoSize)
        return std::nullopt;
    const std::uint8_t* p = data.data();
    TRdmDeviceInfo info;
    info.ProtocolVersion = getU16BE(p + kDeviceInfoProtocolOffset);
    info.ModelId = getU16BE(p + kDeviceInfoModelOffset);
    info.ProductCategory = getU16BE(p + kDeviceInfoCategoryOffset);
    info.SoftwareVersionId = getU32BE(p + kDeviceInfoSoftwareOffset);
    info.Footprint = getU16BE(p + kDeviceInfoFootprintOffset);
    info.CurrentPersonality = p[kDeviceInfoPersonalityOffset];
    info.PersonalityCount = p[kDeviceInfoPersonalityCountOffset];
    info.StartAddress = getU16BE(p + kDeviceInfoStartAddressOffset);
    info.SubDeviceCount = getU16BE(p + kDeviceInfoSubDeviceCountOffset);
    info.SensorCount = p[kDeviceInfoSensorCountOffset];
    return info;
}

QString rdmText(std::span<const std::uint8_t> data)
{
    // At most 32 bytes are read, up to the first zero byte if there is one; empty data gives an
    // empty string.
    data = data.first(std::min(data.size(), rdm::kMaxLabelSize));
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(end - data.begin()));
    std::replace_if(
        text.begin(), text.end(), [](QChar c) { return isControl(c.unicode()); }, QChar(u' '));
    return text;
}

std::vector<std::uint8_t> rdmTextData(const QString& text)
{
    // Cutting to 32 characters first keeps the result within 32 bytes, since Latin-1 gives one
    // byte per character.
    const QByteArray latin1 = text.left(static_cast<qsizetype>(rdm::kMaxLabelSize)).toLatin1();
    return {latin1.begin(), latin1.end()};
}

std::optional<TRdmPersonalityDescription> readPersonalityDescription(std::span<const std::uint8_t> data)
{
    using namespace rdm;
    // At least three bytes are needed for the personality and slot count; the description may be
    // empty.
    if (data.size() < kPersonalityDescriptionTextOffset)
        return std::nullopt;
    TRdmPersonalityDescription description;
    description.Personality = data[0];
    description.Slots = getU16BE(data.data() + kPersonalityDescriptionSlotsOffset);
    description.Description = rdmText(data.subspan(kPersonalityDescriptionTextOffset));
    return description;
}

std::optional<std::uint16_t> readU16Parameter(std::span<const std::uint8_t> data)
{
    if (data.size() != 2)
        return std::nullopt;
    return getU16BE(data.data());
}

std::vector<std::uint8_t> u16Parameter(std::uint16_t value)
{
    std::vector<std::uint8_t> data(2);
    putU16BE(data.data(), value);
    return data;
}

std::chrono::microseconds rdmPacketTime(std::size_t bytes)
{
    // Break and mark come first, then one slot time per byte; for example, 26 bytes take 188 µs
    // plus 26 slot times.
    return rdm::kBreakTime + rdm::kMarkAfterBreakTime + dmx::kSlotTime * static_cast<int>(bytes);
}
