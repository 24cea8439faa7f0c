#pragma once

#include "transport/artnet_classes.h"
#include "transport/rdm_packets.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

// Art-Net's RDM packets: a node keeps the table of devices (TOD) on each output port and runs discovery itself;
// a controller asks for the table, tells the node to rediscover (flush), and sends RDM through the node in
// ArtRdm. All four share one header: Net, a command and the low byte of the Port-Address at the same offsets.
namespace artnet {
inline constexpr std::uint16_t kOpTodRequest = 0x8000;
inline constexpr std::uint16_t kOpTodData = 0x8100;
inline constexpr std::uint16_t kOpTodControl = 0x8200;
inline constexpr std::uint16_t kOpRdm = 0x8300;

inline constexpr std::size_t kRdmVerOffset = 12;
inline constexpr std::size_t kRdmNetOffset = 21;
inline constexpr std::size_t kRdmCommandOffset = 22;
inline constexpr std::size_t kRdmAddressOffset = 23;
// RDM as E1.20 standardised it.
inline constexpr std::uint8_t kRdmVersion = 0x01;

// ArtTodRequest: up to 32 Port-Addresses (their low bytes) on one Net, always sent with room for all 32.
inline constexpr std::size_t kTodRequestAdCountOffset = 23;
inline constexpr std::size_t kTodRequestAddressOffset = 24;
inline constexpr std::size_t kMaxTodRequestAddresses = 32;
inline constexpr std::size_t kTodRequestPacketSize = kTodRequestAddressOffset + kMaxTodRequestAddresses;
inline constexpr std::uint8_t kTodFull = 0x00;
static_assert(kTodRequestPacketSize == 56);

// ArtTodControl: one Port-Address and what to do with its table.
inline constexpr std::uint8_t kTodControlFlush = 0x01;
inline constexpr std::size_t kTodControlPacketSize = kRdmAddressOffset + 1;
static_assert(kTodControlPacketSize == 24);

// ArtTodData: one block of a port's table, up to 200 UIDs.
inline constexpr std::size_t kTodDataPortOffset = 13;
inline constexpr std::size_t kTodDataBindIndexOffset = 20;
inline constexpr std::size_t kTodDataUidTotalOffset = 24;
inline constexpr std::size_t kTodDataBlockCountOffset = 26;
inline constexpr std::size_t kTodDataUidCountOffset = 27;
inline constexpr std::size_t kTodDataUidsOffset = 28;
inline constexpr std::size_t kMaxTodDataUids = 200;
inline constexpr std::size_t kMaxTodDataPacketSize = kTodDataUidsOffset + kMaxTodDataUids * rdm::kUidSize;
// The node could not give its table.
inline constexpr std::uint8_t kTodNak = 0xFF;
static_assert(kTodDataUidTotalOffset == kRdmAddressOffset + 1);
static_assert(kMaxTodDataPacketSize == 1228);

// ArtRdm: the RDM packet without its start code (the checksum still counts it), after the shared header.
inline constexpr std::uint8_t kRdmProcess = 0x00;
inline constexpr std::size_t kRdmPacketOffset = 24;
inline constexpr std::size_t kMaxRdmPacketSize = kRdmPacketOffset + rdm::kMaxPacketSize - 1;
static_assert(kRdmPacketOffset == kRdmAddressOffset + 1);
static_assert(kMaxRdmPacketSize == 280);
} // namespace artnet

// ArtTodRequest for the tables of `portAddresses`, which must share one Net; at most 32 are asked for. Returns
// the packet length (0 when the list is empty or spans two Nets).
std::size_t buildArtTodRequest(std::span<const std::uint16_t> portAddresses,
                               std::span<std::uint8_t, artnet::kTodRequestPacketSize> out);
// ArtTodControl telling the node to discover anew on `portAddress` (flush) and then send its table.
std::size_t buildArtTodControlFlush(std::uint16_t portAddress,
                                    std::span<std::uint8_t, artnet::kTodControlPacketSize> out);
// ArtRdm carrying `rdmPacket` (start code first, as built by buildRdmPacket) to `portAddress`. Returns 0 when
// the packet is not RDM.
std::size_t buildArtRdm(std::uint16_t portAddress, std::span<const std::uint8_t> rdmPacket,
                        std::span<std::uint8_t, artnet::kMaxRdmPacketSize> out);

// One ArtTodData block.
struct TArtTodData {
    // The node's physical port (1..4) and bind index, which tell apart its ports.
    std::uint8_t Port = 0;
    std::uint8_t BindIndex = 0;
    std::uint16_t PortAddress = 0;
    bool Nak = false;
    // All UIDs of the port's table, and this block's number (0 first).
    std::uint16_t UidTotal = 0;
    std::uint8_t Block = 0;
    std::vector<TRdmUid> Uids;

    bool operator==(const TArtTodData&) const = default;
};
// The node's side, for the test's own nodes: one block into `out`; at most 200 UIDs go in.
std::size_t buildArtTodData(const TArtTodData& tod, std::span<std::uint8_t, artnet::kMaxTodDataPacketSize> out);
// Reads an ArtTodData. False, `out` untouched, for anything else or a block that claims more UIDs than it holds.
bool readArtTodData(std::span<const std::uint8_t> datagram, TArtTodData* out);

struct TArtRdm {
    std::uint16_t PortAddress = 0;
    // The RDM packet with its start code restored, ready for readRdmPacket.
    std::vector<std::uint8_t> Rdm;
};
// Reads an ArtRdm. False for anything else, or one carrying no RDM (a short packet, another command).
bool readArtRdm(std::span<const std::uint8_t> datagram, TArtRdm* out);

// A port's table put together from its blocks, which may come in any order and more than once.
class TTodAssembler {
public:
    // Takes a block of the port it is collecting; the first block names the port.
    void Add(const TArtTodData& block);
    // Every block up to the UID total has come.
    bool Complete() const;
    bool Nak() const { return fNak; }
    // The UIDs so far, sorted, each once.
    std::vector<TRdmUid> Uids() const;

private:
    std::map<std::uint8_t, std::vector<TRdmUid>> fBlocks;
    std::uint16_t fTotal = 0;
    bool fStarted = false;
    bool fNak = false;
};
