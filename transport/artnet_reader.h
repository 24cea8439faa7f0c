#pragma once

#include "transport/artnet_classes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Reading Art-Net datagrams as a receiver does: ID, opcode, protocol version and every length are checked
// against the datagram's own size before anything is read.
namespace artnet {
// The oldest protocol version whose packets are read: the one this program speaks.
inline constexpr std::uint16_t kMinProtocolVersion = kProtVerHi << 8 | kProtVerLo;
// Net is seven bits; a Port-Address with the eighth set does not exist.
inline constexpr std::uint8_t kNetMask = 0x7F;
// A node that has had no ArtDmx of a Port-Address for this long lets the source go.
inline constexpr std::chrono::milliseconds kDataLossTimeout{4000};
} // namespace artnet

// Why a datagram is not a packet the monitor reads.
enum class TArtnetError : std::uint8_t {
    None,
    Short,       // shorter than its kind's header
    Id,          // not "Art-Net"
    OpCode,      // another opcode than the one asked for
    Version,     // a protocol version older than 14
    PortAddress, // a Net above 127
    Length,      // 0 or above 512 slots, or more than arrived
};

struct TArtDmxPacket {
    std::uint8_t Sequence = 0; // 0: the sender does not number its packets
    std::uint8_t Physical = 0;
    std::uint16_t PortAddress = 0;
    // The slots after the start code, which ArtDmx does not carry: 1..512 of them, pointing into the datagram.
    std::span<const std::uint8_t> Slots;
};

// The opcode of an Art-Net datagram, or nothing when it is too short or does not carry the Art-Net ID.
std::optional<std::uint16_t> artnetOpCode(std::span<const std::uint8_t> datagram);

// Reads an ArtDmx. On failure `out` is left alone.
TArtnetError readArtDmx(std::span<const std::uint8_t> datagram, TArtDmxPacket* out);
// Checks an ArtSync.
TArtnetError readArtSync(std::span<const std::uint8_t> datagram);
