/*
 * Tests for the adapter information layer. fillAdaptorRows turns TAdapterEntry records into
 * TAdaptorRows and a count; here the records are built by hand or parsed by parseAdapterAddresses
 * from a captured buffer, and ListAdaptors fills the same rows from the machine. ipv4AdaptersOf,
 * gatewayTextOf and chooseLocalAddress then read only those rows and that count. Rows are reused
 * between readings, so most tests start from stale rows that every field must overwrite. Further
 * rows check the route table and resolver text parsers, and that TLocalAddress answers through its
 * signal rather than inside Refresh.
 */
#include "netinfo/ip_helper.h"
#include "netinfo/local_address.h"
#include "tests/support/platform.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <algorithm>

namespace {
// What a row holds for its current address and mask when the entry has none: each octet
// right-aligned in three places.
const QString kNoCurrentAddress = QStringLiteral("  0.  0.  0.  0");

// Builds a QStringList from Latin-1 literals for the expected columns.
QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromLatin1(text));
    return list;
}

// An entry with only its name set, copied into the description; every other field keeps its
// default.
TAdapterEntry adapter(const QByteArray& name)
{
    TAdapterEntry entry;
    entry.Name = name;
    entry.Description = name;
    return entry;
}

// Every entry gets the same mask; chainsGrowByDoubling sets its own masks afterwards.
TIpAddrChain chainOf(const QStringList& addresses)
{
    TIpAddrChain chain;
    for (const QString& address : addresses)
        chain.push_back({address, QStringLiteral("255.255.255.0")});
    return chain;
}

// Rows handed in from an earlier reading: nothing of them may survive a new one.
TAdaptorRows staleRows()
{
    // Seven rows with every field set away from its default, so leftover rows or fields that
    // fillAdaptorRows leaves unwritten fail the comparisons.
    TAdaptorRows rows(7);
    for (TAdaptorInfo& row : rows) {
        row.AdapterName = QStringLiteral("stale");
        row.CurrentDNSServer = QStringLiteral("192.0.2.250");
        row.AutoConfigEnabled = 9;
        row.AutoConfigActive = 9;
        row.FriendlyName = QStringLiteral("stale");
        row.Mtu = 9000;
        row.OperStatus = TIfOperStatus::IF_OPER_STATUS_UP;
        row.CompartmentId = 1;
    }
    return rows;
}

// Runs one entry through fillAdaptorRows over stale rows and returns row 0; the count it reports
// is dropped.
TAdaptorInfo fillOne(const TAdapterEntry& entry)
{
    std::int32_t count = 0;
    TAdaptorRows rows = staleRows();
    fillAdaptorRows({entry}, count, rows);
    return rows.at(0);
}

// Entry n of the chain kind k, so that texts stored into the wrong list are told apart.
QStringList chainTexts(int kind, int entries)
{
    QStringList texts;
    for (int n = 0; n < entries; ++n)
        texts.append(QStringLiteral("10.%1.0.%2").arg(kind).arg(n + 1));
    return texts;
}

// What a list holds after its chain was stored: the chain (or its one blank entry) and a blank tail.
QStringList storedList(QStringList texts, int length)
{
    // An empty chain still stores one blank entry, and blanks then pad the list to its length:
    // ({}, 2) gives two blanks, and ({"a"}, 4) gives "a" and three blanks.
    if (texts.isEmpty())
        texts.append(QString());
    while (texts.size() < length)
        texts.append(QString());
    return texts;
}

// Plain dotted decimal, as the system writes an IPv4 address.
bool isIPv4(const QString& text)
{
    // Rejects leading zeros, signs and any number of parts other than four. The pattern allows up
    // to 999, so the octet limit of 255 is checked afterwards.
    static const QRegularExpression quad(QStringLiteral("^(0|[1-9][0-9]{0,2})(\\.(0|[1-9][0-9]{0,2})){3}$"));
    if (!quad.match(text).hasMatch())
        return false;
    const QStringList octets = text.split(u'.');
    return std::all_of(octets.begin(), octets.end(), [](const QString& octet) { return octet.toInt() <= 255; });
}
} // namespace

class TestIpHelper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatMacAddress_data();
    void formatMacAddress();
    void rowsGrowAndEndWithCount_data();
    void rowsGrowAndEndWithCount();
    void chainsGrowByDoubling_data();
    void chainsGrowByDoubling();
    void namesAreTrimmed_data();
    void namesAreTrimmed();
    void copiesTheAdapterFields();
    void adapterWithoutHardwareAddress();
    void adapterWithoutCurrentAddress();
    void adaptersToSendFromHoldAnIPv4Address();
    void perAdapterSettings_data();
    void perAdapterSettings();
    void gatewayText_data();
    void gatewayText();
    void defaultGateways_data();
    void defaultGateways();
    void nameservers_data();
    void nameservers();
    void machineGatewayTextHasTheShapeOfAnAnswer();
    void machineAdaptersAreTheKernelsInIndexOrder();
    void capturedAdapterBuffer();
    void damagedAdapterBuffersEnd_data();
    void damagedAdapterBuffersEnd();
    void localAddress_data();
    void localAddress();
    void localAddressIsLookedUpInTheBackground();
};

void TestIpHelper::formatMacAddress_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");

    const QByteArray six = QByteArray::fromHex("001A2B3C4D5E");
    const QByteArray ten = QByteArray::fromHex("0102030405060708090A");
    // Groups are two upper-case hex digits joined by dashes, one per byte read, and at most eight
    // bytes are read.
    QTest::newRow("length 0 reads as six zero groups whatever the bytes") << six << 0 << "00-00-00-00-00-00";
    QTest::newRow("a negative length is no address either") << six << -1 << "00-00-00-00-00-00";
    QTest::newRow("six bytes, upper-case, no trailing dash") << six << 6 << "00-1A-2B-3C-4D-5E";
    QTest::newRow("one byte is one group") << QByteArray::fromHex("AB") << 1 << "AB";
    QTest::newRow("only the first Length bytes are read") << six << 3 << "00-1A-2B";
    QTest::newRow("eight bytes are eight groups") << ten << 8 << "01-02-03-04-05-06-07-08";
    QTest::newRow("a length above eight is cut to eight") << ten << 10 << "01-02-03-04-05-06-07-08";
}

void TestIpHelper::formatMacAddress()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(QString, expected);
    // The length, not the array size, decides how many bytes are read.
    QCOMPARE(FormatMacAddress(reinterpret_cast<const std::uint8_t*>(bytes.constData()), length), expected);
}

void TestIpHelper::rowsGrowAndEndWithCount_data()
{
    QTest::addColumn<int>("adapters");
    // The row names describe room for four rows that doubles as needed. The checks themselves are
    // that the count equals the adapters and that the rows are cut back to exactly that many.
    QTest::newRow("no adapters leave no rows") << 0;
    QTest::newRow("one adapter") << 1;
    QTest::newRow("four adapters fill the first four rows") << 4;
    QTest::newRow("five adapters need the rows doubled to eight") << 5;
    QTest::newRow("nine adapters need them doubled twice, to sixteen") << 9;
    QTest::newRow("seventeen adapters need a third doubling") << 17;
}

void TestIpHelper::rowsGrowAndEndWithCount()
{
    QFETCH(int, adapters);
    std::vector<TAdapterEntry> table;
    for (int n = 0; n < adapters; ++n) {
        table.push_back(adapter(QByteArray("eth") + QByteArray::number(n)));
        table.back().Index = static_cast<std::uint32_t>(100 + n);
        table.back().Gateways = chainOf({QStringLiteral("10.0.%1.1").arg(n)});
    }

    // The count starts at −1 and there are seven stale rows, so an unwritten count or uncut rows
    // fail even with no adapters.
    std::int32_t count = -1;
    TAdaptorRows rows = staleRows();
    fillAdaptorRows(table, count, rows);

    QCOMPARE(count, adapters);
    QCOMPARE(rows.size(), static_cast<std::size_t>(adapters));
    for (int n = 0; n < adapters; ++n) {
        const TAdaptorInfo& row = rows.at(static_cast<std::size_t>(n));
        QCOMPARE(row.AdapterName, QStringLiteral("eth%1").arg(n));
        QCOMPARE(row.Index, static_cast<std::uint32_t>(100 + n));
        QCOMPARE(row.GatewayTot, 1);
        QCOMPARE(row.GatewayList.at(0), QStringLiteral("10.0.%1.1").arg(n));
    }
}

void TestIpHelper::chainsGrowByDoubling_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("expectedTot");
    QTest::addColumn<int>("expectedLength");
    // A list's length starts at two and doubles whenever the entries reach it, making it the
    // smallest power of two above the entries, at least two: 2 entries give 4, 4 give 8 and 5 give
    // 8. An empty chain counts its one blank entry.
    QTest::newRow("an empty chain still yields its one blank entry") << 0 << 1 << 2;
    QTest::newRow("one entry fits the first two") << 1 << 1 << 2;
    QTest::newRow("two entries reach the length and double it") << 2 << 2 << 4;
    QTest::newRow("three entries, as three gateways, leave a list of four") << 3 << 3 << 4;
    QTest::newRow("four entries double it again") << 4 << 4 << 8;
    QTest::newRow("five entries fit the list of eight") << 5 << 5 << 8;
}

void TestIpHelper::chainsGrowByDoubling()
{
    QFETCH(int, entries);
    QFETCH(int, expectedTot);
    QFETCH(int, expectedLength);

    // Kinds start at 1 and differ per list, so each of the six lists gets its own texts, and a
    // chain copied into the wrong list fails.
    enum Kind { Addresses = 1, Gateways, Dhcp, PrimaryWins, SecondaryWins, Dns };
    TAdapterEntry entry = adapter("eth0");
    entry.IpAddresses = chainOf(chainTexts(Addresses, entries));
    entry.Gateways = chainOf(chainTexts(Gateways, entries));
    entry.DhcpServers = chainOf(chainTexts(Dhcp, entries));
    entry.PrimaryWinsServers = chainOf(chainTexts(PrimaryWins, entries));
    entry.SecondaryWinsServers = chainOf(chainTexts(SecondaryWins, entries));
    // The DNS chain lives in the per-adapter part, which must be present for the chain to be
    // copied.
    entry.PerAdapter = TPerAdapterEntry{};
    entry.PerAdapter->DnsServers = chainOf(chainTexts(Dns, entries));
    QStringList masks;
    for (int n = 0; n < entries; ++n) {
        masks.append(QStringLiteral("255.255.%1.0").arg(n));
        // Each address gets its own mask, so the mask list must line up with the address list
        // entry by entry.
        entry.IpAddresses[static_cast<std::size_t>(n)].Mask = masks.back();
    }

    const TAdaptorInfo row = fillOne(entry);

    QCOMPARE(row.IPAddressTot, expectedTot);
    QCOMPARE(row.IPAddressList, storedList(chainTexts(Addresses, entries), expectedLength));
    QCOMPARE(row.IPMaskList, storedList(masks, expectedLength));
    QCOMPARE(row.GatewayTot, expectedTot);
    QCOMPARE(row.GatewayList, storedList(chainTexts(Gateways, entries), expectedLength));
    QCOMPARE(row.DHCPTot, expectedTot);
    QCOMPARE(row.DHCPServer, storedList(chainTexts(Dhcp, entries), expectedLength));
    QCOMPARE(row.PrimWINSTot, expectedTot);
    QCOMPARE(row.PrimWINSServer, storedList(chainTexts(PrimaryWins, entries), expectedLength));
    QCOMPARE(row.SecWINSTot, expectedTot);
    QCOMPARE(row.SecWINSServer, storedList(chainTexts(SecondaryWins, entries), expectedLength));
    QCOMPARE(row.DNSServerTot, expectedTot);
    QCOMPARE(row.DNSServerList, storedList(chainTexts(Dns, entries), expectedLength));
}

void TestIpHelper::namesAreTrimmed_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("expected");
    // A fixed field padded with 256 zero bytes must read as the name alone; the same text goes
    // into Name and Description, and both are trimmed.
    QTest::newRow("zero bytes padding a fixed field") << QByteArray("eth0").append(QByteArray(256, '\0')) << "eth0";
    QTest::newRow("blanks and control characters at both ends") << QByteArray("\t eth0 \r\n\x01") << "eth0";
    QTest::newRow("blanks inside are kept") << QByteArray(" Intel(R) Ethernet I210 ") << "Intel(R) Ethernet I210";
    QTest::newRow("nothing but padding is empty") << QByteArray(132, '\0') << "";
}

void TestIpHelper::namesAreTrimmed()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    TAdapterEntry entry;
    entry.Name = field;
    entry.Description = field;
    const TAdaptorInfo row = fillOne(entry);
    QCOMPARE(row.AdapterName, expected);
    QCOMPARE(row.Description, expected);
}

void TestIpHelper::copiesTheAdapterFields()
{
    TAdapterEntry entry = adapter("wlp2s0");
    entry.Description = "Wireless adapter";
    // Eight bytes are given but the length is 6, so only the first six reach the text and EE and
    // FF are dropped.
    entry.Address = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C, 0xEE, 0xFF};
    entry.AddressLength = 6;
    entry.Index = 7;
    entry.Type = 71;
    entry.DhcpEnabled = 1;
    entry.CurrentIpAddress = TIpAddrEntry{QStringLiteral("192.0.2.7"), QStringLiteral("255.255.255.0")};
    entry.IpAddresses = chainOf({QStringLiteral("192.0.2.7")});
    // Lease times are copied unchanged.
    entry.LeaseObtained = 1'700'000'000;
    entry.LeaseExpires = 1'700'086'400;

    const TAdaptorInfo row = fillOne(entry);

    QCOMPARE(row.AdapterName, QStringLiteral("wlp2s0"));
    QCOMPARE(row.Description, QStringLiteral("Wireless adapter"));
    QCOMPARE(row.MacAddress, QStringLiteral("00-1B-21-0A-0B-0C"));
    QCOMPARE(row.Index, 7u);
    QCOMPARE(row.aType, 71u);
    QCOMPARE(row.DHCPEnabled, 1u);
    QCOMPARE(row.CurrIPAddress, QStringLiteral("192.0.2.7"));
    QCOMPARE(row.CurrIPMask, QStringLiteral("255.255.255.0"));
    QCOMPARE(row.LeaseObtained, 1'700'000'000);
    QCOMPARE(row.LeaseExpires, 1'700'086'400);
    // Fields the adapter table has no source for stay blank, whatever the rows held before.
    QCOMPARE(row.HaveWINS, false);
    QCOMPARE(row.FriendlyName, QString());
    QCOMPARE(row.Mtu, 0u);
    QCOMPARE(row.OperStatus, TIfOperStatus::IF_OPER_STATUS_NONE);
    QCOMPARE(row.ConnectionType, TNetIfConnectionType::NET_IF_CONNECTION_UNKNOWN);
    QCOMPARE(row.TunnelType, TTunnelType::TUNNEL_TYPE_NONE);
    QVERIFY(!row.CompartmentId.has_value());
    QVERIFY(row.NetworkGuid.isNull());
    QCOMPARE(row.AnycastIPAddrTot, 0);
    QVERIFY(row.AnycastIPAddrList.isEmpty());
    QCOMPARE(row.MulticastIPAddrTot, 0);
    QVERIFY(row.PrefixIPAddrList.isEmpty());
}

void TestIpHelper::adapterWithoutHardwareAddress()
{
    TAdapterEntry entry = adapter("tun0");
    entry.Address = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // A length of 0 wins over the bytes present, so the row shows six zero groups.
    entry.AddressLength = 0;
    QCOMPARE(fillOne(entry).MacAddress, QStringLiteral("00-00-00-00-00-00"));
}

void TestIpHelper::adapterWithoutCurrentAddress()
{
    // The address chain is no stand-in for the current-address entry.
    TAdapterEntry entry = adapter("eth0");
    entry.IpAddresses = chainOf({QStringLiteral("192.0.2.7")});
    const TAdaptorInfo row = fillOne(entry);
    // Both the address and the mask show the blank current address, while the chain's address
    // still fills the list.
    QCOMPARE(row.CurrIPAddress, kNoCurrentAddress);
    QCOMPARE(row.CurrIPMask, kNoCurrentAddress);
    QCOMPARE(row.IPAddressList.at(0), QStringLiteral("192.0.2.7"));
}

void TestIpHelper::adaptersToSendFromHoldAnIPv4Address()
{
    TAdapterEntry wired = adapter("eth0");
    wired.CurrentIpAddress = TIpAddrEntry{QStringLiteral("192.0.2.7"), QStringLiteral("255.255.255.0")};
    wired.IpAddresses = chainOf({QStringLiteral("192.0.2.7")});
    // Up, but without an address: as the reader leaves it.
    TAdapterEntry bare = adapter("wlan0");
    bare.IpAddresses = chainOf({QStringLiteral("0.0.0.0")});
    TAdapterEntry tunnel = adapter("tun0");
    tunnel.CurrentIpAddress = TIpAddrEntry{QStringLiteral("10.8.0.2"), QStringLiteral("255.255.255.255")};

    std::int32_t count = 0;
    TAdaptorRows rows = staleRows();
    fillAdaptorRows({wired, bare, tunnel}, count, rows);
    QStringList listed;
    for (const TIPv4Adapter& chosen : ipv4AdaptersOf(count, rows))
        listed << chosen.Name + u' ' + chosen.Address;
    // Only the current address decides: the tunnel is listed without a chain, the bare adapter is
    // not, and the table's order is kept.
    QCOMPARE(listed, strings({"eth0 192.0.2.7", "tun0 10.8.0.2"}));
}

void TestIpHelper::perAdapterSettings_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<std::uint32_t>("expectedAutoConfig");
    QTest::addColumn<QString>("expectedCurrent");
    QTest::addColumn<int>("expectedTot");
    QTest::addColumn<QStringList>("expectedList");

    const QString first = QStringLiteral("192.0.2.53");
    const QString second = QStringLiteral("192.0.2.54");
    // Without per-adapter settings, the DNS total stays 0 and the list is two blanks; with
    // settings but no servers, the total is 1 for the blank entry.
    QTest::newRow("unavailable settings leave the starting values")
        << false << first << QStringList{first, second} << 0u << "" << 0 << strings({"", ""});
    QTest::newRow("the current server and the chain are copied")
        << true << first << QStringList{first, second} << 1u << first << 2
        << QStringList{first, second, QString(), QString()};
    QTest::newRow("no current server leaves its text empty")
        << true << QString() << QStringList{second} << 1u << "" << 1 << QStringList{second, QString()};
    QTest::newRow("no servers still yield the one blank entry")
        << true << QString() << QStringList{} << 1u << "" << 1 << strings({"", ""});
}

void TestIpHelper::perAdapterSettings()
{
    QFETCH(bool, available);
    QFETCH(QString, current);
    QFETCH(QStringList, servers);
    QFETCH(std::uint32_t, expectedAutoConfig);
    QFETCH(QString, expectedCurrent);
    QFETCH(int, expectedTot);
    QFETCH(QStringList, expectedList);

    TAdapterEntry entry = adapter("eth0");
    if (available) {
        TPerAdapterEntry perAdapter;
        perAdapter.AutoConfigEnabled = 1;
        perAdapter.AutoConfigActive = 1;
        // A null current text in the row means there is no current server, so none is set.
        if (!current.isNull())
            perAdapter.CurrentDnsServer = TIpAddrEntry{current, QString()};
        perAdapter.DnsServers = chainOf(servers);
        entry.PerAdapter = perAdapter;
    }

    const TAdaptorInfo row = fillOne(entry);
    QCOMPARE(row.AutoConfigEnabled, expectedAutoConfig);
    QCOMPARE(row.AutoConfigActive, expectedAutoConfig);
    QCOMPARE(row.CurrentDNSServer, expectedCurrent);
    QCOMPARE(row.DNSServerTot, expectedTot);
    QCOMPARE(row.DNSServerList, expectedList);
}

void TestIpHelper::gatewayText_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<QStringList>>("gatewaysByAdapter");
    QTest::addColumn<QString>("expected");

    // The error code and text come from adapterTableError, so the row does not depend on how the
    // system words the message.
    const TSystemError error = adapterTableError();
    QTest::newRow("an error shows the system's text for it") << error.Code << QList<QStringList>{} << error.Text;
    QTest::newRow("no adapters is No NIC") << 0 << QList<QStringList>{} << "No NIC";
    QTest::newRow("the first gateway of the first adapter")
        << 0 << QList<QStringList>{strings({"192.0.2.1", "192.0.2.2"}), strings({"198.51.100.1"})} << "192.0.2.1";
    QTest::newRow("a first adapter without a gateway hides a later one's")
        << 0 << QList<QStringList>{strings({"0.0.0.0"}), strings({"198.51.100.1"})} << "0.0.0.0";
    // An empty chain stores one blank entry, and that blank is what is shown.
    QTest::newRow("an empty gateway chain shows its blank entry")
        << 0 << QList<QStringList>{QStringList(), strings({"198.51.100.1"})} << "";
}

void TestIpHelper::gatewayText()
{
    QFETCH(int, result);
    QFETCH(QList<QStringList>, gatewaysByAdapter);
    QFETCH(QString, expected);

    std::vector<TAdapterEntry> table;
    for (const QStringList& gateways : gatewaysByAdapter) {
        table.push_back(adapter("eth"));
        table.back().Gateways = chainOf(gateways);
    }
    std::int32_t count = 0;
    // The rows start empty here; fillAdaptorRows sizes them.
    TAdaptorRows rows;
    fillAdaptorRows(table, count, rows);
    QCOMPARE(gatewayTextOf(result, count, rows), expected);
}

void TestIpHelper::defaultGateways_data()
{
    QTest::addColumn<QByteArray>("routeTable");
    QTest::addColumn<QStringList>("expected");

    // As a little-endian kernel prints them: 010200C0 is 192.0.2.1.
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // A destination of 0 with a mask of 0 is a default route; flags 0003 mark a route that is up
    // and goes through a gateway, and 0001 marks one that is only up.
    const QByteArray eth0Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0   \n";
    const QByteArray eth0Network = "eth0\t000200C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0   \n";
    const QByteArray wlanDefault = "wlan0\t00000000\t016433C6\t0003\t0\t0\t600\t00000000\t0\t0\t0   \n";

    QTest::newRow("empty text has no routes") << QByteArray() << QStringList{};
    QTest::newRow("the header alone has no routes") << header << QStringList{};
    QTest::newRow("a default route through a gateway")
        << header + eth0Default + eth0Network << strings({"eth0 192.0.2.1"});
    // Routes come out in table order, and the eth0 network route between them is dropped.
    QTest::newRow("several default routes keep table order")
        << header + wlanDefault + eth0Network + eth0Default << strings({"wlan0 198.51.100.1", "eth0 192.0.2.1"});
    // A gateway field of zero and no gateway flag mean nothing is listed.
    QTest::newRow("a default route straight onto a link has no gateway")
        << header + QByteArray("ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n") << QStringList{};
    QTest::newRow("half the address space is not a default route")
        << header + QByteArray("tun0\t00000000\t0100000A\t0003\t0\t0\t0\t00000080\t0\t0\t0\n") << QStringList{};
    // Skipped in turn: a line with too few fields, a gateway that is not hex, a gateway with a
    // minus sign, and an empty line.
    QTest::newRow("malformed lines are skipped and the rest still read")
        << header + QByteArray("eth1\t00000000\t0100000A\n") +
               QByteArray("eth1\t00000000\t01XX000A\t0003\t0\t0\t0\t00000000\n") +
               QByteArray("eth1\t00000000\t-100000A\t0003\t0\t0\t0\t00000000\n") + QByteArray("\n") + eth0Default
        << strings({"eth0 192.0.2.1"});
}

void TestIpHelper::defaultGateways()
{
    // The hex fields carry addresses in the kernel's byte order. These fixtures are written for a
    // little-endian kernel, so other machines skip the test.
    if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        QSKIP("the fixtures are a little-endian kernel's text");
    QFETCH(QByteArray, routeTable);
    QFETCH(QStringList, expected);
    QStringList found;
    // Each route found is written as interface and gateway, so the rows compare as plain text.
    for (const TRouteGateway& route : parseDefaultGateways(routeTable))
        found.append(QString::fromLatin1(route.Interface) + QLatin1Char(' ') + route.Gateway);
    QCOMPARE(found, expected);
}

void TestIpHelper::nameservers_data()
{
    QTest::addColumn<QByteArray>("resolvConf");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("IPv4 servers in file order")
        << QByteArray("nameserver 192.0.2.54\nnameserver 192.0.2.53\n") << strings({"192.0.2.54", "192.0.2.53"});
    // Only IPv4 servers are kept; IPv6 ones, loopback included, are dropped without ending the
    // read.
    QTest::newRow("IPv6 servers are left out")
        << QByteArray("nameserver 2001:db8::53\nnameserver 192.0.2.53\nnameserver ::1\n") << strings({"192.0.2.53"});
    QTest::newRow("comments, other keywords and a missing final newline")
        << QByteArray("# nameserver 192.0.2.1\n; nameserver 192.0.2.2\nsearch example.org\noptions edns0\n"
                      "nameserver 192.0.2.53")
        << strings({"192.0.2.53"});
    // Any blank separates the keyword from the address, anything after the address is ignored, and
    // a CR at the end of the line is not part of the address.
    QTest::newRow("tab separator, trailing words and CRLF line ends")
        << QByteArray("nameserver\t192.0.2.53\t# office\r\nnameserver   192.0.2.54 \r\n")
        << strings({"192.0.2.53", "192.0.2.54"});
    // Rejected in turn: a leading blank, a longer keyword, no blank after the keyword, and the
    // keyword alone.
    QTest::newRow("the keyword counts only at the start of a line, followed by a blank")
        << QByteArray(" nameserver 192.0.2.1\nnameservers 192.0.2.2\nnameserver192.0.2.3\nnameserver\n")
        << QStringList{};
    // Rejected in turn: an octet over 255, three parts, five parts, a leading zero, a letter, a
    // minus sign and a host name.
    QTest::newRow("addresses that are not plain dotted quads")
        << QByteArray("nameserver 256.0.2.1\nnameserver 192.0.2\nnameserver 192.0.2.1.5\nnameserver 192.0.02.1\n"
                      "nameserver 192.0.2.x\nnameserver -1.0.2.1\nnameserver dns.example.org\n")
        << QStringList{};
    QTest::newRow("empty text") << QByteArray() << QStringList{};
}

void TestIpHelper::nameservers()
{
    QFETCH(QByteArray, resolvConf);
    QFETCH(QStringList, expected);
    QCOMPARE(parseNameservers(resolvConf), expected);
}

void TestIpHelper::machineGatewayTextHasTheShapeOfAnAnswer()
{
    // Runs against this machine, so the answer may be No NIC, an address or an error text.
    const QString text = GatewayText();
    if (text == QStringLiteral("No NIC") || isIPv4(text))
        return;
    // Anything else must be the text of an error the adapter table reports right now.
    std::int32_t count = 0;
    TAdaptorRows rows;
    const int result = ListAdaptors(count, rows);
    QVERIFY2(result != 0, qPrintable(text));
    QVERIFY(!text.isEmpty());
}

void TestIpHelper::machineAdaptersAreTheKernelsInIndexOrder()
{
    // Stale rows and a count of −1 again, this time filled from the machine's own adapters.
    std::int32_t count = -1;
    TAdaptorRows rows = staleRows();
    QCOMPARE(ListAdaptors(count, rows), 0);
    QCOMPARE(rows.size(), static_cast<std::size_t>(count));

    // The rows must match the kernel's adapters one for one by name and index, in the same order.
    const std::vector<TSystemAdapter> kernel = systemAdapters();
    QCOMPARE(rows.size(), kernel.size());
    const QRegularExpression macShape(QStringLiteral("^[0-9A-F]{2}(-[0-9A-F]{2}){0,7}$"));
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const TAdaptorInfo& row = rows[n];
        QCOMPARE(row.AdapterName, kernel[n].Name);
        QCOMPARE(row.Index, kernel[n].Index);
        QVERIFY2(macShape.match(row.MacAddress).hasMatch(), qPrintable(row.MacAddress));
        // The current address is either the blank one or the first entry of the address list.
        QVERIFY(row.CurrIPAddress == kNoCurrentAddress || row.CurrIPAddress == row.IPAddressList.at(0));
        if (!kernel[n].PrimaryAddress.isEmpty()) {
            QVERIFY(row.CurrIPAddress != kNoCurrentAddress);
            QVERIFY2(row.IPAddressList.mid(0, row.IPAddressTot).contains(kernel[n].PrimaryAddress),
                     qPrintable(kernel[n].PrimaryAddress));
        }
        for (qsizetype a = 0; a < row.IPAddressTot; ++a) {
            QVERIFY2(isIPv4(row.IPAddressList.at(a)), qPrintable(row.IPAddressList.at(a)));
            QVERIFY2(isIPv4(row.IPMaskList.at(a)), qPrintable(row.IPMaskList.at(a)));
        }
        // Every row has at least one gateway entry, and each counted entry must be a plain dotted
        // quad.
        QVERIFY(row.GatewayTot >= 1);
        for (qsizetype g = 0; g < row.GatewayTot; ++g)
            QVERIFY2(isIPv4(row.GatewayList.at(g)), qPrintable(row.GatewayList.at(g)));
        // One resolver configuration serves every adapter.
        QCOMPARE(row.DNSServerList, rows.front().DNSServerList);
    }
}

namespace {
// A GetAdaptersAddresses buffer captured under Wine (tests/capture_adapter_table.cpp) in a network namespace with
// two veth pairs: a0 10.9.8.2/24 with the default route through a1 10.9.8.1/24, and b0 192.0.2.7/25 with b1
// 192.0.2.8/25; a0's hardware address set to 02:00:5e:10:00:01. The first 8 bytes are the buffer's address.
struct TCapture {
    // The captured bytes without their first eight.
    QByteArray Buffer;
    // The address the buffer had when it was captured. Records point to each other by absolute
    // addresses, so the parser needs this base to find them inside the bytes.
    std::uint64_t Base = 0;
};

TCapture wineCapture()
{
    QFile file(QFINDTESTDATA("data/adapters_wine.bin"));
    // A missing file gives an empty capture, which capturedAdapterBuffer then fails on.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The first eight bytes, read little-endian, are the base; the rest is the buffer.
    return {bytes.mid(8), qFromLittleEndian<std::uint64_t>(bytes.constData())};
}

std::span<const std::uint8_t> bytesOf(const QByteArray& buffer)
{
    // A view of the array's bytes, not a copy, so it holds only while the array lives.
    return {reinterpret_cast<const std::uint8_t*>(buffer.constData()), static_cast<std::size_t>(buffer.size())};
}
} // namespace

void TestIpHelper::capturedAdapterBuffer()
{
    const TCapture capture = wineCapture();
    QVERIFY(!capture.Buffer.isEmpty());
    std::int32_t count = 0;
    TAdaptorRows rows;
    fillAdaptorRows(parseAdapterAddresses(bytesOf(capture.Buffer), capture.Base), count, rows);

    // Loopback is left out; the rest in the system's order, named as the operator knows them.
    QCOMPARE(count, 4);
    QStringList names;
    for (const TAdaptorInfo& row : rows)
        names << row.AdapterName;
    QCOMPARE(names, strings({"a1", "a0", "b1", "b0"}));

    // a0 is second in the system's order; its index, type, hardware address and first address are
    // all read from the buffer.
    const TAdaptorInfo& a0 = rows[1];
    QCOMPARE(a0.Index, 3u);
    QCOMPARE(a0.aType, iftype::kEthernet);
    QCOMPARE(a0.MacAddress, QStringLiteral("02-00-5E-10-00-01"));
    QCOMPARE(a0.CurrIPAddress, QStringLiteral("10.9.8.2"));
    QCOMPARE(a0.CurrIPMask, QStringLiteral("255.255.255.0"));
    QCOMPARE(a0.IPAddressTot, 1);
    QCOMPARE(a0.GatewayTot, 1);
    QCOMPARE(a0.GatewayList.at(0), QStringLiteral("10.9.8.1"));
    // b1's /25 prefix shows a prefix length other than 24 turned into a mask: 255.255.255.128.
    QCOMPARE(rows[2].CurrIPAddress, QStringLiteral("192.0.2.8"));
    QCOMPARE(rows[2].CurrIPMask, QStringLiteral("255.255.255.128"));

    // The Info menu shows the first adapter's gateway: a1 has none, as Windows' table says.
    QCOMPARE(rows[0].GatewayList.at(0), QStringLiteral("0.0.0.0"));
    QCOMPARE(gatewayTextOf(0, count, rows), QStringLiteral("0.0.0.0"));
    // All four ends have a current IPv4 address, so all four are offered, with a0 second.
    const std::vector<TIPv4Adapter> choices = ipv4AdaptersOf(count, rows);
    QCOMPARE(choices.size(), std::size_t(4));
    QCOMPARE(choices[1].Name + u' ' + choices[1].Address, QStringLiteral("a0 10.9.8.2"));
}

void TestIpHelper::damagedAdapterBuffersEnd_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<qlonglong>("baseShift");
    QTest::addColumn<int>("adapters");

    const TCapture capture = wineCapture();
    // An empty buffer and one cut inside its first record both give no adapters.
    QTest::newRow("nothing") << QByteArray() << 0ll << 0;
    QTest::newRow("cut inside the first record") << capture.Buffer.left(100) << 0ll << 0;
    // Loopback's record, then a1's, which points to a0's.
    const std::uint64_t a1 = qFromLittleEndian<std::uint64_t>(capture.Buffer.constData() + 8);
    const std::uint64_t a0 = qFromLittleEndian<std::uint64_t>(capture.Buffer.constData() + (a1 - capture.Base) + 8);
    QTest::newRow("cut where a record begins: the records before it are read")
        << capture.Buffer.left(static_cast<qsizetype>(a0 - capture.Base)) << 0ll << 1;
    // A base shifted by 0x100000 puts every pointer outside the bytes, so reading stops before any
    // adapter.
    QTest::newRow("taken for a buffer elsewhere: every pointer misses it") << capture.Buffer << 0x100000ll << 0;
    QByteArray circle = capture.Buffer;
    // a1's record names itself as the next: 256 records are read, loopback's and then a1's again and again.
    qToLittleEndian(a1, circle.data() + (a1 - capture.Base) + 8);
    QTest::newRow("records that point in a circle") << circle << 0ll << 255;
}

void TestIpHelper::damagedAdapterBuffersEnd()
{
    QFETCH(QByteArray, buffer);
    QFETCH(qlonglong, baseShift);
    QFETCH(int, adapters);
    const TCapture capture = wineCapture();
    // The shift moves only the base and leaves the bytes as captured.
    const std::vector<TAdapterEntry> table =
        parseAdapterAddresses(bytesOf(buffer), capture.Base + static_cast<std::uint64_t>(baseShift));
    QCOMPARE(static_cast<int>(table.size()), adapters);
}

void TestIpHelper::localAddress_data()
{
    QTest::addColumn<QStringList>("resolved");
    QTest::addColumn<QString>("adapter"); // the first adapter's current address; empty: no adapter
    QTest::addColumn<QString>("shown");

    // The first IPv4 answer that is not loopback wins; IPv6 answers are passed over.
    QTest::newRow("the first IPv4 answer") << strings({"fe80::1", "192.168.1.20", "10.0.0.5"}) << "10.9.8.7"
                                           << "192.168.1.20";
    QTest::newRow("a loopback answer gives way to the adapter") << strings({"127.0.1.1"}) << "10.9.8.7"
                                                                << "10.9.8.7";
    QTest::newRow("a real answer after a loopback one wins") << strings({"127.0.1.1", "192.168.1.20"}) << "10.9.8.7"
                                                             << "192.168.1.20";
    QTest::newRow("loopback stays without an adapter") << strings({"127.0.1.1"}) << ""
                                                       << "127.0.1.1";
    QTest::newRow("loopback stays when the adapter has no address") << strings({"127.0.1.1"}) << "0.0.0.0"
                                                                    << "127.0.1.1";
    // No IPv4 answer at all gives empty text, whatever the adapter holds.
    QTest::newRow("only IPv6 answers: nothing") << strings({"::1", "fe80::1"}) << "10.9.8.7"
                                                << "";
    QTest::newRow("no answer: nothing") << QStringList() << "10.9.8.7"
                                        << "";
}

void TestIpHelper::localAddress()
{
    QFETCH(QStringList, resolved);
    QFETCH(QString, adapter);
    QFETCH(QString, shown);

    QList<QHostAddress> addresses;
    for (const QString& text : resolved)
        addresses << QHostAddress(text);
    // There are two rows, but the count passed is 0 or 1, so only row 0 can be read, and only when
    // an adapter is given.
    TAdaptorRows rows(2);
    rows.front().CurrIPAddress = adapter;
    QCOMPARE(chooseLocalAddress(addresses, adapter.isEmpty() ? 0 : 1, rows), shown);
}

void TestIpHelper::localAddressIsLookedUpInTheBackground()
{
    // The answer never comes from inside Refresh: a resolver waiting for an absent name server must not hold
    // up the thread that asked.
    TLocalAddress local;
    QSignalSpy answered(&local, &TLocalAddress::AddressChanged);
    // Refresh starts the lookup and returns at once; Pending stays true until the answer arrives.
    local.Refresh();
    QVERIFY(local.Pending());
    QCOMPARE(answered.count(), 0);
    // A second Refresh while a lookup is pending starts no new one, so exactly one answer comes.
    local.Refresh(); // one lookup at a time
    // The wait allows up to 30 s, for a resolver that waits on an absent name server.
    QVERIFY(answered.wait(30000));
    QVERIFY(!local.Pending());
    QCOMPARE(answered.count(), 1);
    // The signal's argument must equal the stored Address and be either empty or an IPv4 address.
    const QString address = answered.at(0).at(0).toString();
    QCOMPARE(local.Address(), address);
    QVERIFY2(address.isEmpty() || QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol,
             qPrintable(address));
}

QTEST_GUILESS_MAIN(TestIpHelper)
#include "test_ip_helper.moc"
