// The reader of GetAdaptersAddresses' buffer. Pure, so that the tests and the fuzzer run it anywhere; the Windows
// build feeds it the live buffer.
#include "netinfo/adapter_addresses.h"

#include "model/ipv4_text.h"
#include "netinfo/ip_helper.h"

#include <QtEndian>

#include <cstring>
#include <optional>

namespace {
using namespace adapter_layout;

// Far beyond any machine: a buffer whose records point in a circle still gives a finite table.
constexpr int kMaxAdapters = 256;
constexpr int kMaxChainEntries = 64;
// The system's texts are at most 256 characters (MAX_ADAPTER_NAME_LENGTH); longer ones are cut.
constexpr qsizetype kMaxTextLength = 256;
constexpr int kBitsPerAddress = 32;

class TBufferReader {
public:
    TBufferReader(std::span<const std::uint8_t> buffer, std::uint64_t base)
        : fBuffer(buffer)
        , fBase(base)
    {
    }

    // Where the record a pointer names starts in the buffer, if `size` bytes of it lie inside.
    std::optional<std::size_t> at(std::uint64_t pointer, std::size_t size) const
    {
        if (pointer < fBase)
            return std::nullopt;
        const std::uint64_t offset = pointer - fBase;
        if (offset > fBuffer.size() || fBuffer.size() - offset < size)
            return std::nullopt;
        return static_cast<std::size_t>(offset);
    }

    template <class T>
    T read(std::size_t offset) const
    {
        T value{};
        std::memcpy(&value, fBuffer.data() + offset, sizeof value);
        return qFromLittleEndian(value);
    }

    // A zero-terminated UTF-16 text that a pointer names, up to the buffer's end.
    QString text(std::uint64_t pointer) const
    {
        const std::optional<std::size_t> start = at(pointer, sizeof(char16_t));
        if (!start)
            return {};
        QString result;
        for (std::size_t offset = *start; offset + sizeof(char16_t) <= fBuffer.size(); offset += sizeof(char16_t)) {
            const auto unit = read<std::uint16_t>(offset);
            if (unit == 0 || result.size() == kMaxTextLength)
                break;
            result.append(QChar(unit));
        }
        return result;
    }

    // The IPv4 address of a SOCKET_ADDRESS at `offset`, in host order; none for another family or a bad pointer.
    std::optional<std::uint32_t> ipv4(std::size_t offset) const
    {
        const auto length = read<std::int32_t>(offset + kSockaddrLength);
        const std::optional<std::size_t> address = at(read<std::uint64_t>(offset + kSockaddrPointer), kSockaddrInSize);
        if (!address || length < static_cast<std::int32_t>(kSockaddrInSize) ||
            read<std::uint16_t>(*address + kSinFamily) != kAfInet)
            return std::nullopt;
        return qFromBigEndian<std::uint32_t>(fBuffer.data() + *address + kSinAddress);
    }

    // The records of a chain from its first pointer, each with `size` bytes inside the buffer.
    template <class Visit>
    void walk(std::uint64_t first, std::size_t size, Visit visit) const
    {
        std::uint64_t next = first;
        for (int count = 0; next != 0 && count < kMaxChainEntries; ++count) {
            const std::optional<std::size_t> entry = at(next, size);
            if (!entry)
                return;
            visit(*entry);
            next = read<std::uint64_t>(*entry + kEntryNext);
        }
    }

    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t size) const
    {
        return fBuffer.subspan(offset, size);
    }

private:
    std::span<const std::uint8_t> fBuffer;
    std::uint64_t fBase;
};

QString maskOf(unsigned prefixLength)
{
    const unsigned bits = std::min<unsigned>(prefixLength, kBitsPerAddress);
    return formatIPv4(bits == 0 ? 0u : ~std::uint32_t{0} << (kBitsPerAddress - bits));
}

// A server chain (gateways, DNS, WINS): the IPv4 addresses in order, without masks.
TIpAddrChain servers(const TBufferReader& reader, std::uint64_t first)
{
    TIpAddrChain chain;
    reader.walk(first, kEntrySize, [&](std::size_t entry) {
        if (const auto address = reader.ipv4(entry + kEntryAddress))
            chain.push_back({formatIPv4(*address), QString()});
    });
    return chain;
}

TAdapterEntry adapterAt(const TBufferReader& reader, std::size_t record, std::size_t recordLength)
{
    TAdapterEntry entry;
    // The name the operator knows the adapter by ("Ethernet", "Wi-Fi"); its own name is a GUID.
    entry.Name = reader.text(reader.read<std::uint64_t>(record + kFriendlyName)).toLocal8Bit();
    entry.Description = reader.text(reader.read<std::uint64_t>(record + kDescription)).toLocal8Bit();
    entry.AddressLength = std::min<std::uint32_t>(reader.read<std::uint32_t>(record + kPhysicalAddressLength),
                                                  TAdapterEntry::kMaxAddressLength);
    const auto address = reader.bytes(record + kPhysicalAddress, TAdapterEntry::kMaxAddressLength);
    std::copy_n(address.begin(), entry.AddressLength, entry.Address.begin());
    entry.Index = reader.read<std::uint32_t>(record + kIfIndex);
    entry.Type = reader.read<std::uint32_t>(record + kIfType);
    entry.DhcpEnabled = (reader.read<std::uint32_t>(record + kFlags) & kFlagDhcpEnabled) != 0 ? 1 : 0;

    // The first address stands for the current one, as the primary address does on Linux.
    reader.walk(reader.read<std::uint64_t>(record + kFirstUnicastAddress), kUnicastSize, [&](std::size_t unicast) {
        if (const auto ip = reader.ipv4(unicast + kEntryAddress)) {
            entry.IpAddresses.push_back(
                {formatIPv4(*ip), maskOf(reader.read<std::uint8_t>(unicast + kUnicastPrefixLength))});
            if (!entry.CurrentIpAddress)
                entry.CurrentIpAddress = entry.IpAddresses.back();
        }
    });

    TPerAdapterEntry perAdapter;
    perAdapter.DnsServers = servers(reader, reader.read<std::uint64_t>(record + kFirstDnsServerAddress));
    if (!perAdapter.DnsServers.empty())
        perAdapter.CurrentDnsServer = perAdapter.DnsServers.front();
    entry.PerAdapter = perAdapter;

    // The fields the Vista layout added.
    if (recordLength >= kRecordSize) {
        entry.Gateways = servers(reader, reader.read<std::uint64_t>(record + kFirstGatewayAddress));
        // The first WINS server is the primary one, as the older adapter table named them.
        TIpAddrChain wins = servers(reader, reader.read<std::uint64_t>(record + kFirstWinsServerAddress));
        if (!wins.empty()) {
            entry.PrimaryWinsServers.push_back(wins.front());
            entry.SecondaryWinsServers.assign(wins.begin() + 1, wins.end());
        }
        if (const auto dhcp = reader.ipv4(record + kDhcpv4Server))
            entry.DhcpServers.push_back({formatIPv4(*dhcp), QString()});
    }

    // As the older adapter table did, and the Linux reader does: an adapter without any shows 0.0.0.0.
    const TIpAddrEntry unset{formatIPv4(0), formatIPv4(0)};
    if (entry.IpAddresses.empty())
        entry.IpAddresses.push_back(unset);
    if (entry.Gateways.empty())
        entry.Gateways.push_back(unset);
    return entry;
}
} // namespace

std::vector<TAdapterEntry> parseAdapterAddresses(std::span<const std::uint8_t> buffer, std::uint64_t base)
{
    const TBufferReader reader(buffer, base);
    std::vector<TAdapterEntry> table;
    // The first record starts the buffer.
    std::optional<std::size_t> record =
        buffer.size() >= kFirstRecordSize ? std::optional<std::size_t>(0) : std::nullopt;
    for (int count = 0; record && count < kMaxAdapters; ++count) {
        // A record is as long as it says, and no longer than what is left of the buffer.
        const auto length =
            std::min<std::size_t>(reader.read<std::uint32_t>(*record + kLength), buffer.size() - *record);
        if (length < kFirstRecordSize)
            break;
        const bool up = reader.read<std::uint32_t>(*record + kOperStatus) == kOperStatusUp;
        if (up && reader.read<std::uint32_t>(*record + kIfType) != iftype::kLoopback)
            table.push_back(adapterAt(reader, *record, length));
        const auto next = reader.read<std::uint64_t>(*record + kNext);
        record = next == 0 ? std::nullopt : reader.at(next, kFirstRecordSize);
    }
    return table;
}
