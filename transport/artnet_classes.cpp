/*
 * Builds the Art-Net packets a controller sends into caller-sized fixed buffers and parses the
 * polls and poll replies it receives. The ArtDmx, ArtSync and ArtPoll builders start with
 * writeHeader. ArtPollReply has no protocol version field, so its builder zeroes the buffer and
 * writes the ID and opcode itself. Builders return the byte count to send. The parsers return
 * false for a foreign ID, another opcode or a packet too short to read, and they turn node name
 * fields into display text through nodeName.
 */
#include "transport/artnet_classes.h"

#include "transport/name_text.h"
#include "transport/wire.h"

#include <algorithm>
#include <cstring>

namespace {
// ID, opcode and protocol version: the first 12 bytes of every packet we send.
void writeHeader(std::uint8_t* p, std::uint16_t opCode)
{
    using namespace artnet;
    // The opcode is written little-endian, and the version is written high byte first.
    std::copy(kId.begin(), kId.end(), p + kIdOffset);
    putU16LE(p + kOpCodeOffset, opCode);
    putU8(p + kProtVerHiOffset, kProtVerHi);
    putU8(p + kProtVerLoOffset, kProtVerLo);
}

// A name field: up to its first zero (a full field has none), Latin-1, with control characters shown as spaces
// so a name can never break the line or the table it is shown in.
QString nodeName(const std::uint8_t* field, std::size_t size)
{
    // Searching only within `size` means a full field with no zero is read whole. Latin-1 maps
    // every byte to a character.
    const std::uint8_t* end = std::find(field, field + size, std::uint8_t{0});
    return plainNameText(QString::fromLatin1(reinterpret_cast<const char*>(field), end - field));
}
} // namespace

void writeArtnetHeader(std::uint8_t* p, std::uint16_t opCode)
{
    writeHeader(p, opCode);
}

std::size_t buildArtDmx(std::uint8_t sequence, std::uint16_t portAddress, const TDMXArray& frame, int slots,
                        std::span<std::uint8_t, artnet::kMaxDmxPacketSize> out)
{
    using namespace artnet;
    // Index 0 of `frame` is the start code, which is skipped by the copy below, so slots count
    // from 1. The clamp keeps at least one slot.
    slots = std::clamp(slots, 1, kDMXSlots);
    // The length is rounded up to even with a minimum of 2. For example, 1 slot gives 2, 7 slots
    // give 8, and 512 slots give 512.
    const int length = std::max(kMinDmxLength, slots + slots % 2);
    portAddress = std::min(portAddress, kMaxPortAddress);
    std::uint8_t* p = out.data();

    writeHeader(p, kOpDmx);
    putU8(p + kSequenceOffset, sequence);
    putU8(p + kPhysicalOffset, 0);
    // The low byte carries the Sub-Net and universe, and the high byte carries the Net.
    putU8(p + kSubUniOffset, static_cast<std::uint8_t>(portAddress & 0xFFu));
    putU8(p + kNetOffset, static_cast<std::uint8_t>(portAddress >> 8));
    putU16BE(p + kLengthOffset, static_cast<std::uint16_t>(length));
    std::memcpy(p + kDmxDataOffset, frame.data() + 1, static_cast<std::size_t>(slots));
    // Pads with zero or one byte, so the padding byte is never left stale.
    std::memset(p + kDmxDataOffset + slots, 0, static_cast<std::size_t>(length - slots));
    // For example, 512 slots give 18 + 512 = 530 bytes, which is kMaxDmxPacketSize.
    return kDmxDataOffset + static_cast<std::size_t>(length);
}

std::size_t buildArtSync(std::span<std::uint8_t, artnet::kSyncPacketSize> out)
{
    using namespace artnet;
    std::uint8_t* p = out.data();
    writeHeader(p, kOpSync);
    putU8(p + kAux1Offset, 0);
    putU8(p + kAux2Offset, 0);
    return kSyncPacketSize;
}

std::size_t buildArtPoll(std::span<std::uint8_t, artnet::kPollPacketSize> out)
{
    using namespace artnet;
    std::uint8_t* p = out.data();
    writeHeader(p, kOpPoll);
    // A flags value of zero makes the poll untargeted.
    putU8(p + kFlagsOffset, 0);
    putU8(p + kDiagPriorityOffset, 0);
    return kPollPacketSize;
}

std::size_t buildTargetedArtPoll(std::uint16_t bottom, std::uint16_t top,
                                 std::span<std::uint8_t, artnet::kTargetedPollPacketSize> out)
{
    using namespace artnet;
    std::uint8_t* p = out.data();
    // The classic builder writes flags as zero, so the targeted flag must be set after it runs.
    // The range and codes then go into bytes 14 to 21.
    buildArtPoll(out.first<kPollPacketSize>());
    putU8(p + kFlagsOffset, kPollFlagTargeted);
    // Top comes before bottom in the layout, and both are cut to kMaxPortAddress.
    putU16BE(p + kTargetTopOffset, std::min(top, kMaxPortAddress));
    putU16BE(p + kTargetBottomOffset, std::min(bottom, kMaxPortAddress));
    // No registered manufacturer or product.
    putU16BE(p + kPollEstaManOffset, 0);
    putU16BE(p + kPollOemOffset, kOemUnknown);
    return kTargetedPollPacketSize;
}

bool parseArtPoll(std::span<const std::uint8_t> datagram, TArtnetPoll* out)
{
    using namespace artnet;
    // Art-Net 3 polls end after the diagnostic priority; anything shorter is no poll.
    if (datagram.size() < kPollPacketSize || !std::equal(kId.begin(), kId.end(), datagram.begin()) ||
        getU16LE(datagram.data() + kOpCodeOffset) != kOpPoll)
        return false;
    TArtnetPoll poll;
    // The range is read only when the poll is long enough to carry it.
    if ((datagram[kFlagsOffset] & kPollFlagTargeted) && datagram.size() >= kPollEstaManOffset) {
        poll.Targeted = true;
        poll.Top = getU16BE(datagram.data() + kTargetTopOffset);
        poll.Bottom = getU16BE(datagram.data() + kTargetBottomOffset);
    }
    *out = poll;
    return true;
}

std::size_t buildArtPollReply(const TArtnetControllerInfo& info, std::span<std::uint8_t, artnet::kPollReplySize> out)
{
    using namespace artnet;
    std::uint8_t* p = out.data();
    // Zeroing the buffer first leaves every field not written below at zero, and ends each name
    // with a zero.
    std::memset(p, 0, kPollReplySize);
    std::copy(kId.begin(), kId.end(), p + kIdOffset);
    putU16LE(p + kOpCodeOffset, kOpPollReply);
    // Address is held in host order and written out big-endian.
    putU32BE(p + kReplyAddressOffset, info.Address);
    putU16LE(p + kReplyPortOffset, kPort);
    putU16BE(p + kOemOffset, kOemUnknown);
    // Names end with a zero within their fields.
    std::memcpy(p + kShortNameOffset, info.ShortName.constData(),
                std::min<std::size_t>(static_cast<std::size_t>(info.ShortName.size()), kShortNameSize - 1));
    // The copy is cut to one byte short of the field, so the zero from the memset always ends the
    // name.
    std::memcpy(p + kLongNameOffset, info.LongName.constData(),
                std::min<std::size_t>(static_cast<std::size_t>(info.LongName.size()), kLongNameSize - 1));
    // Builds a report such as "#0001 [0042] Controller ready" for 42 replies. The status code is
    // four upper-case hex digits, and the reply count wraps at 10000, so 12345 shows as 2345.
    const QByteArray report =
        QByteArrayLiteral("#") + QByteArray::number(kReportPowerOk, 16).rightJustified(4, '0').toUpper() +
        QByteArrayLiteral(" [") + QByteArray::number(info.Replies % 10000).rightJustified(4, '0') +
        QByteArrayLiteral("] Controller ready");
    std::memcpy(p + kNodeReportOffset, report.constData(),
                std::min<std::size_t>(static_cast<std::size_t>(report.size()), kNodeReportSize - 1));
    // No ports: NumPorts, PortTypes, GoodInput, GoodOutput, SwIn and SwOut stay zero.
    putU8(p + kStyleOffset, kStyleController);
    std::copy(info.Mac.begin(), info.Mac.end(), p + kMacOffset);
    // The bind address is the same address the reply names as the node's IP.
    putU32BE(p + kBindIpOffset, info.Address);
    putU8(p + kBindIndexOffset, kRootBindIndex);
    putU8(p + kStatus2Offset, kStatus2PortAddress15);
    return kPollReplySize;
}

bool parseArtPollReply(const std::uint8_t* data, std::size_t size, std::uint32_t senderAddress, TArtnetNodeReply* out)
{
    using namespace artnet;
    // kMinPollReplySize, which is 194 bytes, reaches the end of SwOut for four ports, so every
    // read below except BindIndex is in range once this passes.
    if (size < kMinPollReplySize || !std::equal(kId.begin(), kId.end(), data + kIdOffset) ||
        getU16LE(data + kOpCodeOffset) != kOpPollReply)
        return false;

    TArtnetNodeReply reply;
    reply.Address = senderAddress;
    // BindIndex is read only when the reply reaches it. A zero keeps the default of
    // kRootBindIndex, since both values mean the root device.
    if (size > kBindIndexOffset && data[kBindIndexOffset] != 0)
        reply.BindIndex = data[kBindIndexOffset];
    reply.ShortName = nodeName(data + kShortNameOffset, kShortNameSize);
    reply.LongName = nodeName(data + kLongNameOffset, kLongNameSize);

    // A node may claim more ports than one reply describes: only four fit.
    const std::size_t ports = std::min<std::size_t>(data[kNumPortsLoOffset], kMaxReplyPorts);
    // For example, Net 1, Sub-Net 2 and SwOut 3 give Port-Address 0x0123, which is 291.
    for (std::size_t i = 0; i < ports; ++i)
        if (data[kPortTypesOffset + i] & kPortTypeOutput)
            reply.Outputs.push_back(
                portAddress(data[kNetSwitchOffset], data[kSubSwitchOffset], data[kSwOutOffset + i]));
    *out = std::move(reply);
    return true;
}
