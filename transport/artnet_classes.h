#pragma once

#include "model/dmx_types.h"
#include "model/protocol_limits.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Art-Net 4 packet layouts. Every packet opens with the 8-byte ID and a little-endian opcode; the protocol
// version and the lengths that follow are big-endian.
namespace artnet {
inline constexpr std::size_t kIdOffset = 0;
inline constexpr std::size_t kIdSize = 8;
inline constexpr std::array<std::uint8_t, kIdSize> kId = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
inline constexpr std::size_t kOpCodeOffset = 8;
inline constexpr std::size_t kProtVerHiOffset = 10;
inline constexpr std::size_t kProtVerLoOffset = 11;
static_assert(kOpCodeOffset == kIdOffset + kIdSize);
inline constexpr std::uint8_t kProtVerHi = 0;
inline constexpr std::uint8_t kProtVerLo = 14;

inline constexpr std::uint16_t kOpPoll = 0x2000;
inline constexpr std::uint16_t kOpPollReply = 0x2100;
inline constexpr std::uint16_t kOpDmx = 0x5000;
inline constexpr std::uint16_t kOpSync = 0x5200;

// ArtDmx: the header, then an even number (2..512) of slots without the start code.
inline constexpr std::size_t kSequenceOffset = 12;
inline constexpr std::size_t kPhysicalOffset = 13;
inline constexpr std::size_t kSubUniOffset = 14;
inline constexpr std::size_t kNetOffset = 15;
inline constexpr std::size_t kLengthOffset = 16;
inline constexpr std::size_t kDmxDataOffset = 18;
inline constexpr std::size_t kMaxDmxPacketSize = kDmxDataOffset + kDMXSlots;
static_assert(kDmxDataOffset == kLengthOffset + 2, "ArtDmx header is 18 bytes");
static_assert(kMaxDmxPacketSize == 530);
inline constexpr int kMinDmxLength = 2;

// ArtSync: the header and two auxiliary bytes, both zero.
inline constexpr std::size_t kAux1Offset = 12;
inline constexpr std::size_t kAux2Offset = 13;
inline constexpr std::size_t kSyncPacketSize = 14;
static_assert(kSyncPacketSize == kAux2Offset + 1);

// ArtPoll in its classic 14-byte form, which every node generation answers.
inline constexpr std::size_t kFlagsOffset = 12;
inline constexpr std::size_t kDiagPriorityOffset = 13;
inline constexpr std::size_t kPollPacketSize = 14;
static_assert(kPollPacketSize == kDiagPriorityOffset + 1);

// ArtPoll in its Art-Net 4 form: after the classic fields, the Port-Address range a targeted poll asks about and
// the poller's ESTA and OEM codes.
inline constexpr std::size_t kTargetTopOffset = 14;
inline constexpr std::size_t kTargetBottomOffset = 16;
inline constexpr std::size_t kPollEstaManOffset = 18;
inline constexpr std::size_t kPollOemOffset = 20;
inline constexpr std::size_t kTargetedPollPacketSize = 22;
static_assert(kTargetTopOffset == kPollPacketSize);
static_assert(kTargetedPollPacketSize == kPollOemOffset + 2);
// Flags bit 5: only nodes with a Port-Address between bottom and top answer.
inline constexpr std::uint8_t kPollFlagTargeted = 0x20;

// ArtPollReply. It carries no protocol version: the node's IP and port follow the opcode.
inline constexpr std::size_t kReplyAddressOffset = 10;
inline constexpr std::size_t kReplyPortOffset = 14;
inline constexpr std::size_t kVersInfoOffset = 16;
inline constexpr std::size_t kNetSwitchOffset = 18;
inline constexpr std::size_t kSubSwitchOffset = 19;
inline constexpr std::size_t kOemOffset = 20;
inline constexpr std::size_t kUbeaVersionOffset = 22;
inline constexpr std::size_t kStatus1Offset = 23;
inline constexpr std::size_t kEstaManOffset = 24; // low byte first
inline constexpr std::size_t kShortNameOffset = 26;
inline constexpr std::size_t kShortNameSize = 18;
inline constexpr std::size_t kLongNameOffset = 44;
inline constexpr std::size_t kLongNameSize = 64;
inline constexpr std::size_t kNodeReportOffset = 108;
inline constexpr std::size_t kNodeReportSize = 64;
inline constexpr std::size_t kNumPortsHiOffset = 172;
inline constexpr std::size_t kNumPortsLoOffset = 173;
inline constexpr std::size_t kPortTypesOffset = 174;
inline constexpr std::size_t kSwOutOffset = 190;
inline constexpr std::size_t kStyleOffset = 200;
inline constexpr std::size_t kMacOffset = 201;
inline constexpr std::size_t kMacSize = 6;
inline constexpr std::size_t kBindIpOffset = 207;
inline constexpr std::size_t kBindIndexOffset = 211;
inline constexpr std::size_t kStatus2Offset = 212;
// The whole reply as Art-Net 4 lays it out, fillers included.
inline constexpr std::size_t kPollReplySize = 239;
static_assert(kMacOffset == kStyleOffset + 1 && kBindIpOffset == kMacOffset + kMacSize);
static_assert(kBindIndexOffset == kBindIpOffset + 4);
// Style: a controller, not a node.
inline constexpr std::uint8_t kStyleController = 0x01;
// Status2 bit 3: Port-Addresses are 15 bits (Art-Net 3 and 4).
inline constexpr std::uint8_t kStatus2PortAddress15 = 0x08;
// Oem: no registered product.
inline constexpr std::uint16_t kOemUnknown = 0x00FF;
// NodeReport status code: powered up and working.
inline constexpr std::uint16_t kReportPowerOk = 0x0001;
inline constexpr std::size_t kMaxReplyPorts = 4;
// Replies up to SwOut carry all a controller needs; older nodes end there or a little later.
inline constexpr std::size_t kMinPollReplySize = kSwOutOffset + kMaxReplyPorts;
static_assert(kLongNameOffset == kShortNameOffset + kShortNameSize);
static_assert(kNodeReportOffset == kLongNameOffset + kLongNameSize);
static_assert(kNumPortsLoOffset == kNodeReportOffset + kNodeReportSize + 1, "NumPorts is hi, lo after the report");
static_assert(kMinPollReplySize == 194);
// PortTypes bit 7: the port can output DMX from the network.
inline constexpr std::uint8_t kPortTypeOutput = 0x80;
// BindIndex 0 (an older node's filler) and 1 both mean the root device.
inline constexpr std::uint8_t kRootBindIndex = 1;

// The Port-Address of universe `universe` on Sub-Net `subNet` of Net `net`.
constexpr std::uint16_t portAddress(std::uint8_t net, std::uint8_t subNet, std::uint8_t universe)
{
    return static_cast<std::uint16_t>((net & 0x7F) << 8 | (subNet & 0x0F) << 4 | (universe & 0x0F));
}
} // namespace artnet

// The ID, the opcode and the protocol version: the first 12 bytes of every packet a controller sends.
void writeArtnetHeader(std::uint8_t* p, std::uint16_t opCode);

// Builds an ArtDmx packet carrying slots 1..`slots` of `frame` (its start code is not sent) to `portAddress`
// into `out`. `slots` is cut to 1..512 and `portAddress` to kMaxPortAddress; the length sent is even and at
// least 2, so an odd or single slot is followed by a zero. Returns the packet length.
std::size_t buildArtDmx(std::uint8_t sequence, std::uint16_t portAddress, const TDMXArray& frame, int slots,
                        std::span<std::uint8_t, artnet::kMaxDmxPacketSize> out);
// ArtSync: nodes that have seen it hold each ArtDmx until the next one, so every universe changes at once.
std::size_t buildArtSync(std::span<std::uint8_t, artnet::kSyncPacketSize> out);
// ArtPoll asking for one reply from each node, with no diagnostics.
std::size_t buildArtPoll(std::span<std::uint8_t, artnet::kPollPacketSize> out);
// ArtPoll that only nodes outputting a Port-Address from `bottom` to `top` answer.
std::size_t buildTargetedArtPoll(std::uint16_t bottom, std::uint16_t top,
                                 std::span<std::uint8_t, artnet::kTargetedPollPacketSize> out);

// What this program says of itself when polled: a controller with no ports.
struct TArtnetControllerInfo {
    // Its address on the network the poll came from (host order) and that adapter's hardware address, zero where
    // there is none.
    std::uint32_t Address = 0;
    std::array<std::uint8_t, artnet::kMacSize> Mac{};
    // Latin-1, cut to 17 and 63 characters.
    QByteArray ShortName;
    QByteArray LongName;
    // Replies sent so far, which the node report counts (modulo 10000).
    std::uint32_t Replies = 0;
};
// Builds the ArtPollReply of `info`. Returns the packet length.
std::size_t buildArtPollReply(const TArtnetControllerInfo& info, std::span<std::uint8_t, artnet::kPollReplySize> out);

// An ArtPoll as a poller sent it: whether it targets a Port-Address range. False for a packet too short to be one.
struct TArtnetPoll {
    bool Targeted = false;
    std::uint16_t Bottom = 0;
    std::uint16_t Top = 0;
};
bool parseArtPoll(std::span<const std::uint8_t> datagram, TArtnetPoll* out);

// What a node says of itself in an ArtPollReply.
struct TArtnetNodeReply {
    // Where the reply came from, host order: the IP field inside it may be stale or wrong.
    std::uint32_t Address = 0;
    std::uint8_t BindIndex = artnet::kRootBindIndex;
    QString ShortName;
    QString LongName;
    // The Port-Addresses of the ports that output DMX, in port order.
    std::vector<std::uint16_t> Outputs;

    bool operator==(const TArtnetNodeReply&) const = default;
};

// Reads an ArtPollReply received from `senderAddress` (host order). Returns false, leaving `out` alone, for
// anything else: another packet, a short one, a foreign ID. Bytes past the fields read are ignored.
bool parseArtPollReply(const std::uint8_t* data, std::size_t size, std::uint32_t senderAddress, TArtnetNodeReply* out);
