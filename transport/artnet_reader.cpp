/*
 * Parses received Art-Net datagrams into checked results, returning a TArtnetError that names the
 * first test that failed. readHeader runs the shared checks in order: ID and size through
 * artnetOpCode, then opcode, then the kind's minimum size, then protocol version. Each packet
 * reader therefore tests only its own fields afterwards.
 */
#include "transport/artnet_reader.h"

#include "transport/wire.h"

#include <algorithm>

namespace {
using namespace artnet;

// ID, opcode and protocol version of every packet a controller sends.
TArtnetError readHeader(std::span<const std::uint8_t> datagram, std::uint16_t opCode, std::size_t minSize)
{
    const std::optional<std::uint16_t> actual = artnetOpCode(datagram);
    if (!actual)
        return datagram.size() < kProtVerHiOffset ? TArtnetError::Short : TArtnetError::Id;
    if (*actual != opCode)
        return TArtnetError::OpCode;
    if (datagram.size() < minSize)
        return TArtnetError::Short;
    const std::uint8_t* p = datagram.data();
    // The protocol version is read big-endian, unlike the opcode.
    if ((p[kProtVerHiOffset] << 8 | p[kProtVerLoOffset]) < kMinProtocolVersion)
        return TArtnetError::Version;
    return TArtnetError::None;
}
} // namespace

std::optional<std::uint16_t> artnetOpCode(std::span<const std::uint8_t> datagram)
{
    if (datagram.size() < kProtVerHiOffset || !std::equal(kId.begin(), kId.end(), datagram.data() + kIdOffset))
        return std::nullopt;
    return getU16LE(datagram.data() + kOpCodeOffset);
}

TArtnetError readArtDmx(std::span<const std::uint8_t> datagram, TArtDmxPacket* out)
{
    if (const TArtnetError error = readHeader(datagram, kOpDmx, kDmxDataOffset); error != TArtnetError::None)
        return error;
    const std::uint8_t* p = datagram.data();
    if ((p[kNetOffset] & ~kNetMask) != 0)
        return TArtnetError::PortAddress;
    // The length should be even; odd ones are common enough to be read as sent.
    const std::size_t length = getU16BE(p + kLengthOffset);
    // The subtraction cannot wrap because readHeader already required kDmxDataOffset bytes; a
    // length of 600, or 100 with only 80 bytes after the header, is refused.
    if (length == 0 || length > static_cast<std::size_t>(kDMXSlots) || datagram.size() - kDmxDataOffset < length)
        return TArtnetError::Length;
    out->Sequence = p[kSequenceOffset];
    out->Physical = p[kPhysicalOffset];
    out->PortAddress = static_cast<std::uint16_t>(p[kNetOffset] << 8 | p[kSubUniOffset]);
    // Slots points into the caller's datagram, which must outlive out.
    out->Slots = datagram.subspan(kDmxDataOffset, length);
    return TArtnetError::None;
}

TArtnetError readArtSync(std::span<const std::uint8_t> datagram)
{
    return readHeader(datagram, kOpSync, kSyncPacketSize);
}
