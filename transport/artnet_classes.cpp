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
    std::copy(kId.begin(), kId.end(), p + kIdOffset);
    putU16LE(p + kOpCodeOffset, opCode);
    putU8(p + kProtVerHiOffset, kProtVerHi);
    putU8(p + kProtVerLoOffset, kProtVerLo);
}

// A name field: up to its first zero (a full field has none), Latin-1, with control characters shown as spaces
// so a name can never break the line or the table it is shown in.
QString nodeName(const std::uint8_t* field, std::size_t size)
{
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
    slots = std::clamp(slots, 1, kDMXSlots);
    const int length = std::max(kMinDmxLength, slots + slots % 2);
    portAddress = std::min(portAddress, kMaxPortAddress);
    std::uint8_t* p = out.data();

    writeHeader(p, kOpDmx);
    putU8(p + kSequenceOffset, sequence);
    putU8(p + kPhysicalOffset, 0);
    putU8(p + kSubUniOffset, static_cast<std::uint8_t>(portAddress & 0xFFu));
    putU8(p + kNetOffset, static_cast<std::uint8_t>(portAddress >> 8));
    putU16BE(p + kLengthOffset, static_cast<std::uint16_t>(length));
    std::memcpy(p + kDmxDataOffset, frame.data() + 1, static_cast<std::size_t>(slots));
    std::memset(p + kDmxDataOffset + slots, 0, static_cast<std::size_t>(length - slots));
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
    putU8(p + kFlagsOffset, 0);
    putU8(p + kDiagPriorityOffset, 0);
    return kPollPacketSize;
}

bool parseArtPollReply(const std::uint8_t* data, std::size_t size, std::uint32_t senderAddress, TArtnetNodeReply* out)
{
    using namespace artnet;
    if (size < kMinPollReplySize || !std::equal(kId.begin(), kId.end(), data + kIdOffset) ||
        getU16LE(data + kOpCodeOffset) != kOpPollReply)
        return false;

    TArtnetNodeReply reply;
    reply.Address = senderAddress;
    if (size > kBindIndexOffset && data[kBindIndexOffset] != 0)
        reply.BindIndex = data[kBindIndexOffset];
    reply.ShortName = nodeName(data + kShortNameOffset, kShortNameSize);
    reply.LongName = nodeName(data + kLongNameOffset, kLongNameSize);

    // A node may claim more ports than one reply describes: only four fit.
    const std::size_t ports = std::min<std::size_t>(data[kNumPortsLoOffset], kMaxReplyPorts);
    for (std::size_t i = 0; i < ports; ++i)
        if (data[kPortTypesOffset + i] & kPortTypeOutput)
            reply.Outputs.push_back(
                portAddress(data[kNetSwitchOffset], data[kSubSwitchOffset], data[kSwOutOffset + i]));
    *out = std::move(reply);
    return true;
}
