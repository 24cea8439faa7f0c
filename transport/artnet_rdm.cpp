/*
 * Builds and parses the Art-Net packets that carry RDM: table-of-devices requests, flushes and
 * data blocks, and ArtRdm, which wraps a raw RDM packet. Each builder writes the shared header
 * through writeRdmHeader, which splits a Port-Address into a Net byte and a low byte. Each builder
 * returns the packet length, where 0 means nothing to send. The readers check ID, opcode and sizes
 * before reading, and fill their output only on success. TTodAssembler gathers TArtTodData blocks
 * for one port until Complete reports the table whole, and Uids then gives the merged list.
 */
#include "transport/artnet_rdm.h"

#include "transport/wire.h"

#include <algorithm>
#include <cstring>

namespace {
std::uint8_t netOf(std::uint16_t portAddress)
{
    // Bits 8..14 of the Port-Address, with bit 15 dropped: for 0x0123 the Net is 0x01, and
    // addressOf gives 0x23.
    return static_cast<std::uint8_t>(portAddress >> 8 & 0x7F);
}

std::uint8_t addressOf(std::uint16_t portAddress)
{
    return static_cast<std::uint8_t>(portAddress & 0xFF);
}

std::uint16_t portAddressOf(const std::uint8_t* p)
{
    // Reverses netOf and addressOf: Net 0x01 and low byte 0x23 give 0x0123, and the Net byte's
    // eighth bit is ignored.
    return static_cast<std::uint16_t>((p[artnet::kRdmNetOffset] & 0x7F) << 8 | p[artnet::kRdmAddressOffset]);
}

// The header every RDM packet of Art-Net starts with: ID, opcode, version, zero fillers and spares, the Net, the
// command and the Port-Address's low byte.
void writeRdmHeader(std::uint8_t* p, std::uint16_t opCode, std::uint16_t portAddress, std::uint8_t command)
{
    writeArtnetHeader(p, opCode);
    // Zeroes the 9 bytes from the version field up to the Net; builders that need the RDM version
    // write it over this zero afterwards.
    std::memset(p + artnet::kRdmVerOffset, 0, artnet::kRdmNetOffset - artnet::kRdmVerOffset);
    putU8(p + artnet::kRdmNetOffset, netOf(portAddress));
    putU8(p + artnet::kRdmCommandOffset, command);
    putU8(p + artnet::kRdmAddressOffset, addressOf(portAddress));
}

bool isArtnet(std::span<const std::uint8_t> datagram, std::uint16_t opCode, std::size_t minSize)
{
    using namespace artnet;
    return datagram.size() >= minSize && std::equal(kId.begin(), kId.end(), datagram.data() + kIdOffset) &&
           getU16LE(datagram.data() + kOpCodeOffset) == opCode;
}
} // namespace

std::size_t buildArtTodRequest(std::span<const std::uint16_t> portAddresses,
                               std::span<std::uint8_t, artnet::kTodRequestPacketSize> out)
{
    using namespace artnet;
    if (portAddresses.empty())
        return 0;
    const std::size_t count = std::min(portAddresses.size(), kMaxTodRequestAddresses);
    const std::uint8_t net = netOf(portAddresses.front());
    std::uint8_t* p = out.data();
    // The whole 56-byte packet is zeroed so that the address slots past count stay 0.
    std::memset(p, 0, kTodRequestPacketSize);
    // The header's low byte at offset 23 is overwritten next by the address count, which shares
    // that offset; only the Net of the first address survives.
    writeRdmHeader(p, kOpTodRequest, portAddresses.front(), kTodFull);
    putU8(p + kTodRequestAdCountOffset, static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        // One Net byte cannot describe a mixed list: 0x0105 after 0x0005 returns 0, and out must
        // then not be sent.
        if (netOf(portAddresses[i]) != net)
            return 0;
        putU8(p + kTodRequestAddressOffset + i, addressOf(portAddresses[i]));
    }
    return kTodRequestPacketSize;
}

std::size_t buildArtTodControlFlush(std::uint16_t portAddress,
                                    std::span<std::uint8_t, artnet::kTodControlPacketSize> out)
{
    writeRdmHeader(out.data(), artnet::kOpTodControl, portAddress, artnet::kTodControlFlush);
    return artnet::kTodControlPacketSize;
}

std::size_t buildArtRdm(std::uint16_t portAddress, std::span<const std::uint8_t> rdmPacket,
                        std::span<std::uint8_t, artnet::kMaxRdmPacketSize> out)
{
    using namespace artnet;
    // Refuses anything outside RDM's size range, or not starting with the RDM start code, before
    // any byte of out is written.
    if (rdmPacket.size() < rdm::kMinPacketSize || rdmPacket.size() > rdm::kMaxPacketSize ||
        rdmPacket[rdm::kStartCodeOffset] != rdm::kStartCode)
        return 0;
    std::uint8_t* p = out.data();
    writeRdmHeader(p, kOpRdm, portAddress, kRdmProcess);
    putU8(p + kRdmVerOffset, kRdmVersion);
    const std::span<const std::uint8_t> withoutStartCode = rdmPacket.subspan(1);
    std::copy(withoutStartCode.begin(), withoutStartCode.end(), p + kRdmPacketOffset);
    // The header plus the packet less its start code: a 30-byte RDM packet gives 24 + 29 = 53.
    return kRdmPacketOffset + withoutStartCode.size();
}

std::size_t buildArtTodData(const TArtTodData& tod, std::span<std::uint8_t, artnet::kMaxTodDataPacketSize> out)
{
    using namespace artnet;
    // UIDs beyond 200 are dropped while UidTotal is written as given, so larger tables must be
    // split into blocks by the caller.
    const std::size_t count = std::min(tod.Uids.size(), kMaxTodDataUids);
    std::uint8_t* p = out.data();
    writeRdmHeader(p, kOpTodData, tod.PortAddress, tod.Nak ? kTodNak : kTodFull);
    putU8(p + kRdmVerOffset, kRdmVersion);
    putU8(p + kTodDataPortOffset, tod.Port);
    putU8(p + kTodDataBindIndexOffset, tod.BindIndex);
    putU16BE(p + kTodDataUidTotalOffset, tod.UidTotal);
    putU8(p + kTodDataBlockCountOffset, tod.Block);
    putU8(p + kTodDataUidCountOffset, static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        putUid(p + kTodDataUidsOffset + i * rdm::kUidSize, tod.Uids[i]);
    // With 6-byte UIDs, 3 UIDs give 28 + 18 = 46.
    return kTodDataUidsOffset + count * rdm::kUidSize;
}

bool readArtTodData(std::span<const std::uint8_t> datagram, TArtTodData* out)
{
    using namespace artnet;
    if (!isArtnet(datagram, kOpTodData, kTodDataUidsOffset))
        return false;
    const std::uint8_t* p = datagram.data();
    const std::size_t count = p[kTodDataUidCountOffset];
    // The count byte can claim up to 255; over 200, or more than the datagram holds, is refused.
    if (count > kMaxTodDataUids || datagram.size() < kTodDataUidsOffset + count * rdm::kUidSize)
        return false;
    // Filled locally and moved into out only at the end, so out is untouched on every false
    // return.
    TArtTodData tod;
    tod.Port = p[kTodDataPortOffset];
    tod.BindIndex = p[kTodDataBindIndexOffset];
    tod.PortAddress = portAddressOf(p);
    tod.Nak = p[kRdmCommandOffset] == kTodNak;
    tod.UidTotal = getU16BE(p + kTodDataUidTotalOffset);
    tod.Block = p[kTodDataBlockCountOffset];
    tod.Uids.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        tod.Uids.push_back(getUid(p + kTodDataUidsOffset + i * rdm::kUidSize));
    *out = std::move(tod);
    return true;
}

bool readArtRdm(std::span<const std::uint8_t> datagram, TArtRdm* out)
{
    using namespace artnet;
    // At least the sub-start code through the checksum of an RDM packet without parameter data.
    if (!isArtnet(datagram, kOpRdm, kRdmPacketOffset + rdm::kMinPacketSize - 1) ||
        datagram[kRdmCommandOffset] != kRdmProcess)
        return false;
    // Bytes past the largest RDM packet less its start code are cut off, so Rdm never exceeds
    // rdm::kMaxPacketSize.
    const std::span<const std::uint8_t> packet =
        datagram.subspan(kRdmPacketOffset).first(std::min(datagram.size() - kRdmPacketOffset, rdm::kMaxPacketSize - 1));
    TArtRdm rdmPacket;
    rdmPacket.PortAddress = portAddressOf(datagram.data());
    rdmPacket.Rdm.reserve(packet.size() + 1);
    // The start code does not travel in ArtRdm; putting it back first makes Rdm a whole RDM
    // packet.
    rdmPacket.Rdm.push_back(rdm::kStartCode);
    rdmPacket.Rdm.insert(rdmPacket.Rdm.end(), packet.begin(), packet.end());
    *out = std::move(rdmPacket);
    return true;
}

void TTodAssembler::Add(const TArtTodData& block)
{
    // The first block, or one with a changed UidTotal, discards every block kept so far.
    if (!fStarted || block.UidTotal != fTotal) {
        // A new total means the node's table changed under way: start again from this block.
        fBlocks.clear();
        fTotal = block.UidTotal;
        fStarted = true;
    }
    fNak = block.Nak;
    // Keyed by block number, so a repeated block replaces its earlier copy instead of adding its
    // UIDs twice.
    fBlocks[block.Block] = block.Uids;
}

bool TTodAssembler::Complete() const
{
    if (!fStarted)
        return false;
    // A NAK counts as complete whatever blocks are held; Nak tells the two cases apart.
    if (fNak)
        return true;
    std::size_t count = 0;
    std::uint8_t expected = 0;
    for (const auto& [index, uids] : fBlocks) {
        // The map runs by ascending block number, so any gap fails: with blocks 0 and 2 held, 2 is
        // refused because 1 was expected.
        if (index != expected++)
            return false;
        count += uids.size();
    }
    // A total of 250 spread over blocks of 200 and 50 completes; with a total of 0, a lone empty
    // block 0 completes.
    return count >= fTotal;
}

std::vector<TRdmUid> TTodAssembler::Uids() const
{
    std::vector<TRdmUid> uids;
    for (const auto& entry : fBlocks)
        uids.insert(uids.end(), entry.second.begin(), entry.second.end());
    // Sorting then unique drops UIDs repeated across blocks; the result follows TRdmUid's order,
    // not block order.
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}
