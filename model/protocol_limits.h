#pragma once

#include <cstdint>

// Numbers the E1.31, DDP and Art-Net protocols fix that the settings' own rules (defaults, limits on reading) need
// as well as the packet builders. One definition each, here below both: the model may not reach up into the
// transport, which takes them from here.
namespace e131 {
inline constexpr std::uint16_t kDefaultPort = 5568;
inline constexpr std::uint8_t kMaxPriority = 200;
} // namespace e131

namespace ddp {
inline constexpr std::uint16_t kPort = 4048;
// The frame sender sends at most this many 512-channel blocks per frame.
inline constexpr int kMaxBlocks = 12;
} // namespace ddp

namespace artnet {
inline constexpr std::uint16_t kPort = 6454;
// Net, Sub-Net and Universe together: 7 + 4 + 4 bits.
inline constexpr std::uint16_t kMaxPortAddress = 32767;
// The frame sender sends at most this many universes per frame.
inline constexpr int kMaxUniverses = 16;
} // namespace artnet
