/*
 * Turns the adapter table into the rows the adapter lists show, and parses the kernel's route
 * table text and a resolver configuration given as bytes. ListAdaptors fetches the table through
 * readAdapterTable, and fillAdaptorRows resets Count and Rows. It then writes one row per entry,
 * growing Rows by doubling, and finally cuts Rows to Count. GatewayText and ListIPv4Adapters both
 * call ListAdaptors and read only the first Count rows.
 */
#include "netinfo/ip_helper.h"

#include "model/ipv4_text.h"

#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {
// Rows start with four entries and each address list with two; both double as they fill.
constexpr std::size_t kFirstRowCount = 4;
constexpr qsizetype kFirstListLength = 2;

// RTF_GATEWAY of the kernel's route flags.
constexpr std::uint32_t kRouteFlagGateway = 0x0002;

QString noCurrentAddress()
{
    // The blank-padded text stands for a row's address and mask until an adapter's own replace
    // them; ipv4AdaptersOf rejects it because the blanks fail isDottedQuad.
    return QStringLiteral("  0.  0.  0.  0");
}

// The adapter table's names are fixed-size 8-bit fields padded with zero bytes; everything up to blank
// counts as padding at either end.
QString trimmedText(const QByteArray& field)
{
    const QString text = QString::fromLocal8Bit(field);
    qsizetype first = 0;
    qsizetype last = text.size();
    // Only the ends are trimmed; a blank or zero between characters stays in the text.
    while (first < last && text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

void startRows(std::int32_t& Count, TAdaptorRows& Rows)
{
    Count = 0;
    // Count is 0 while four default rows exist, so callers must go by Count rather than by
    // Rows.size().
    Rows.assign(kFirstRowCount, TAdaptorInfo{});
}

void startRow(TAdaptorInfo& row)
{
    // Two empty strings per list let storeChain write index 0 before any growth.
    const QStringList blankList(kFirstListLength);
    row.IPAddressTot = 0;
    row.GatewayTot = 0;
    row.DHCPTot = 0;
    row.PrimWINSTot = 0;
    row.SecWINSTot = 0;
    row.DNSServerTot = 0;
    row.IPAddressList = blankList;
    row.IPMaskList = blankList;
    row.GatewayList = blankList;
    row.DHCPServer = blankList;
    row.PrimWINSServer = blankList;
    row.SecWINSServer = blankList;
    row.DNSServerList = blankList;
    row.CurrIPAddress = noCurrentAddress();
    row.CurrIPMask = noCurrentAddress();
}

// Stores a chain's address texts (and, when asked, its masks alongside) from index 0, doubling the list
// whenever the next index reaches its length; returns how many it stored.
std::int32_t storeChain(const TIpAddrChain& chain, QStringList& addresses, QStringList* masks)
{
    // An empty chain is stored as one blank entry, so its list shows an empty text at index 0 and
    // the count returned is 1, not 0.
    static const TIpAddrChain blankChain(1);
    const TIpAddrChain& walked = chain.empty() ? blankChain : chain;
    qsizetype index = 0;
    for (const TIpAddrEntry& entry : walked) {
        addresses[index] = entry.Address;
        if (masks)
            (*masks)[index] = entry.Mask;
        ++index;
        // Growing once the next index reaches the length keeps one free slot. For a list of two
        // and three entries: after the second entry the size becomes 4, and the third goes to
        // index 2.
        if (index == addresses.size()) {
            addresses.resize(2 * index);
            if (masks)
                masks->resize(2 * index);
        }
    }
    return static_cast<std::int32_t>(index);
}

std::optional<std::uint32_t> hexField(const QByteArray& field)
{
    std::uint32_t value = 0;
    // Base 16 without a "0x" prefix or sign; an empty field, trailing characters or a value wider
    // than 32 bits all give no value.
    const auto [end, error] = std::from_chars(field.cbegin(), field.cend(), value, 16);
    if (error != std::errc{} || end != field.cend())
        return std::nullopt;
    return value;
}

// Plain dotted decimal only: an octet with a leading zero would be read as octal by some resolvers.
bool isDottedQuad(const QByteArray& text)
{
    const QList<QByteArray> octets = text.split('.');
    if (octets.size() != 4)
        return false;
    for (const QByteArray& octet : octets) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(octet.cbegin(), octet.cend(), value);
        // "0" passes, but "010", "256", a signed octet and an empty octet such as in "1..2.3" all
        // fail.
        if (error != std::errc{} || end != octet.cend() || value > 255 || (octet.size() > 1 && octet.front() == '0'))
            return false;
    }
    return true;
}

} // namespace

std::vector<TRouteGateway> parseDefaultGateways(const QByteArray& routeTable)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT.
    constexpr qsizetype kIface = 0;
    constexpr qsizetype kDestination = 1;
    constexpr qsizetype kGateway = 2;
    constexpr qsizetype kFlags = 3;
    constexpr qsizetype kMask = 7;

    std::vector<TRouteGateway> routes;
    for (const QByteArray& line : routeTable.split('\n')) {
        // Collapsing tabs and runs of blanks puts every column at a fixed index. The header line
        // fails hexField on "Destination", and short or blank lines fail the size check.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() <= kMask)
            continue;
        const auto destination = hexField(fields[kDestination]);
        const auto gateway = hexField(fields[kGateway]);
        const auto flags = hexField(fields[kFlags]);
        const auto mask = hexField(fields[kMask]);
        if (!destination || !gateway || !flags || !mask)
            continue;
        // Only default routes count: destination and mask 0 with the gateway flag set. Each such
        // line adds one entry, so several interfaces can each give a gateway.
        if (*destination != 0 || *mask != 0 || (*flags & kRouteFlagGateway) == 0)
            continue;
        // The kernel prints each address as the number whose bytes in memory are the address in network
        // order, so a little-endian machine shows 10.9.8.1 as 0108090A.
        routes.push_back({fields[kIface], formatIPv4(qFromBigEndian(*gateway))});
    }
    return routes;
}

QStringList parseNameservers(const QByteArray& resolvConf)
{
    static const QByteArray keyword = QByteArrayLiteral("nameserver");
    QStringList servers;
    for (const QByteArray& line : resolvConf.split('\n')) {
        // The resolver takes the keyword only at the start of a line and followed by a blank.
        if (!line.startsWith(keyword) || line.size() == keyword.size())
            continue;
        const char separator = line.at(keyword.size());
        if (separator != ' ' && separator != '\t')
            continue;
        // Only the first word after the keyword counts, and a trailing carriage return is dropped
        // by simplified. "::1" fails isDottedQuad, so IPv6 servers are left out.
        const QByteArray address = line.mid(keyword.size()).simplified().split(' ').front();
        if (isDottedQuad(address))
            servers.append(QString::fromLatin1(address));
    }
    return servers;
}

QString FormatMacAddress(const std::uint8_t* Address, int Length)
{
    // Bytes are joined by '-' in upper-case hex, for example {0x0a, 0x1b} gives "0A-1B"; a length
    // beyond kMaxAddressLength is cut.
    if (Length <= 0)
        return QStringLiteral("00-00-00-00-00-00");
    const QByteArray bytes(reinterpret_cast<const char*>(Address), std::min(Length, TAdapterEntry::kMaxAddressLength));
    return QString::fromLatin1(bytes.toHex('-').toUpper());
}

void fillAdaptorRows(const std::vector<TAdapterEntry>& Table, std::int32_t& Count, TAdaptorRows& Rows)
{
    startRows(Count, Rows);
    for (const TAdapterEntry& entry : Table) {
        // Always in range: startRows gives four rows, and the doubling below keeps Rows longer
        // than Count.
        TAdaptorInfo& row = Rows[static_cast<std::size_t>(Count)];
        startRow(row);
        row.AdapterName = trimmedText(entry.Name);
        row.Description = trimmedText(entry.Description);
        // The length is capped here as well, so an entry claiming a longer address never reads
        // past Address.
        const auto addressLength = std::min<std::uint32_t>(entry.AddressLength, TAdapterEntry::kMaxAddressLength);
        row.MacAddress = FormatMacAddress(entry.Address.data(), static_cast<int>(addressLength));
        row.Index = entry.Index;
        row.aType = entry.Type;
        row.DHCPEnabled = entry.DhcpEnabled;
        // Without a current address the blank-padded text from startRow stays.
        if (entry.CurrentIpAddress) {
            row.CurrIPAddress = entry.CurrentIpAddress->Address;
            row.CurrIPMask = entry.CurrentIpAddress->Mask;
        }
        row.IPAddressTot = storeChain(entry.IpAddresses, row.IPAddressList, &row.IPMaskList);
        row.GatewayTot = storeChain(entry.Gateways, row.GatewayList, nullptr);
        row.DHCPTot = storeChain(entry.DhcpServers, row.DHCPServer, nullptr);
        row.PrimWINSTot = storeChain(entry.PrimaryWinsServers, row.PrimWINSServer, nullptr);
        row.SecWINSTot = storeChain(entry.SecondaryWinsServers, row.SecWINSServer, nullptr);
        row.LeaseObtained = entry.LeaseObtained;
        row.LeaseExpires = entry.LeaseExpires;
        // Without per-adapter data DNSServerTot stays 0 from startRow, whereas the totals above
        // are always at least 1.
        if (entry.PerAdapter) {
            row.AutoConfigEnabled = entry.PerAdapter->AutoConfigEnabled;
            row.AutoConfigActive = entry.PerAdapter->AutoConfigActive;
            if (entry.PerAdapter->CurrentDnsServer)
                row.CurrentDNSServer = entry.PerAdapter->CurrentDnsServer->Address;
            row.DNSServerTot = storeChain(entry.PerAdapter->DnsServers, row.DNSServerList, nullptr);
        }
        ++Count;
        if (static_cast<std::size_t>(Count) == Rows.size())
            Rows.resize(2 * Rows.size());
    }
    // Drops the spare rows, so Rows.size() equals Count, and an empty table leaves no rows.
    Rows.resize(static_cast<std::size_t>(Count));
}

int ListAdaptors(std::int32_t& Count, TAdaptorRows& Rows)
{
    std::vector<TAdapterEntry> table;
    if (const int error = readAdapterTable(table)) {
        // On failure the caller gets Count 0 and four default rows, along with the error code.
        startRows(Count, Rows);
        return error;
    }
    fillAdaptorRows(table, Count, Rows);
    return 0;
}

QString gatewayTextOf(int result, std::int32_t Count, const TAdaptorRows& Rows)
{
    // A nonzero result is shown as the system's text for that error code.
    if (result != 0)
        return qt_error_string(result);
    if (Count == 0)
        return QStringLiteral("No NIC");
    // Only the first adapter counts, even when it has no gateway and a later one has.
    return Rows.at(0).GatewayList.at(0);
}

QString GatewayText()
{
    std::int32_t count = 0;
    TAdaptorRows rows;
    const int result = ListAdaptors(count, rows);
    return gatewayTextOf(result, count, rows);
}

std::vector<TIPv4Adapter> ipv4AdaptersOf(std::int32_t Count, const TAdaptorRows& Rows)
{
    std::vector<TIPv4Adapter> adapters;
    // Clamping Count to 0..Rows.size() means a negative or too-large Count never reads outside
    // Rows.
    const auto count = std::min(static_cast<std::size_t>(std::max(Count, 0)), Rows.size());
    for (std::size_t i = 0; i < count; ++i) {
        const TAdaptorInfo& row = Rows[i];
        // A row without an address shows blanks or 0.0.0.0 there.
        if (!isDottedQuad(row.CurrIPAddress.toLatin1()) || row.CurrIPAddress == formatIPv4(0))
            continue;
        adapters.push_back({row.AdapterName, row.CurrIPAddress});
    }
    return adapters;
}

std::vector<TIPv4Adapter> ListIPv4Adapters()
{
    std::int32_t count = 0;
    TAdaptorRows rows;
    // A failed listing gives an empty list and drops the error code.
    if (ListAdaptors(count, rows) != 0)
        return {};
    return ipv4AdaptersOf(count, rows);
}
