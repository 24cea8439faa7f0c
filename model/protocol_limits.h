#pragma once

#include <cstddef>
#include <cstdint>

// Numbers the E1.31, DDP and Art-Net protocols and the FTDI dongles fix that the settings' own rules (defaults, limits
// on reading) need as well as the packet builders. One definition each, here below both: the model may not reach up
// into the transport, which takes them from here.
namespace e131 {
inline constexpr std::uint16_t kDefaultPort = 5568;
inline constexpr std::uint8_t kMaxPriority = 200;
// Universes are numbered 1 to 63999; the numbers above are kept for other uses (universe discovery's 64214).
inline constexpr std::uint16_t kMaxUniverse = 63999;

constexpr bool isUniverse(std::uint16_t number)
{
    return number != 0 && number <= kMaxUniverse;
}
} // namespace e131

namespace ddp {
inline constexpr std::uint16_t kPort = 4048;
// The frame sender sends at most this many 512-channel blocks per frame.
inline constexpr int kMaxBlocks = 12;
} // namespace ddp

namespace artnet {
inline constexpr std::uint16_t kPort = 6454;
// A Port-Address is 15 bits: Net (7), Sub-Net (4), Universe (4).
inline constexpr std::uint16_t kMaxPortAddress = 32767;
// The frame sender sends at most this many Port-Addresses per frame.
inline constexpr int kMaxUniverses = 16;
} // namespace artnet

namespace ft {
// What an FTDI chip's serial number and description fields hold, in bytes.
inline constexpr std::size_t kSerialNumberSize = 16;
inline constexpr std::size_t kDescriptionSize = 64;
} // namespace ft
