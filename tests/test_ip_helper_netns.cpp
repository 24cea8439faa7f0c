/*
 * Qt tests check GatewayText and ListAdaptors against fixed expectations, and they only mean
 * something inside the network namespace built by run_in_netns_gateway.sh. Before each test, init
 * checks the interface set and skips the test when the set does not match. Each test calls
 * ListAdaptors itself and keeps no state between tests. adapterRows_data supplies one expected row
 * per adaptor, and adapterRows looks that adaptor up by name and compares its fields. The optional
 * t0 interface is expected only when it exists.
 */
#include "netinfo/ip_helper.h"

#include <QTest>

#include <net/if.h>

#include <cstring>

namespace {
// The world run_in_netns_gateway.sh makes; anywhere else the expectations below mean nothing.
bool inOurNamespace()
{
    // if_nameindex returns an array that ends with an entry whose index is 0, or null on failure,
    // which counts as not our namespace.
    struct if_nameindex* names = if_nameindex();
    if (!names)
        return false;
    bool ours = true;
    int veths = 0;
    for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
        const bool veth = std::strcmp(n->if_name, "v0") == 0 || std::strcmp(n->if_name, "v1") == 0;
        const bool off = std::strcmp(n->if_name, "d0") == 0 || std::strcmp(n->if_name, "d1") == 0;
        // This counts v0, v1, d0 and d1; with unique names, a total of 4 means all four are
        // present.
        veths += veth || off ? 1 : 0;
        // Any interface other than these, lo and t0 rules the namespace out; t0 may be present or
        // absent.
        ours = ours && (veth || off || std::strcmp(n->if_name, "lo") == 0 || std::strcmp(n->if_name, "t0") == 0);
    }
    if_freenameindex(names);
    return ours && veths == 4;
}

bool haveTun()
{
    // if_nametoindex returns 0 when no interface has that name.
    return if_nametoindex("t0") != 0;
}

QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromLatin1(text));
    return list;
}

// The returned pointer points into rows, so it is valid only while rows lives unchanged; it is
// null when no row has that name.
const TAdaptorInfo* rowNamed(const TAdaptorRows& rows, const QString& name)
{
    for (const TAdaptorInfo& row : rows) {
        if (row.AdapterName == name)
            return &row;
    }
    return nullptr;
}
} // namespace

class TestIpHelperNetns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void gatewayTextIsTheFirstAdaptersFirstGateway();
    void adaptersInIndexOrderWithoutLoopback();
    void adapterRows_data();
    void adapterRows();
    void nameServersComeFromResolvConf();
};

void TestIpHelperNetns::init()
{
    // init runs before every test function, so every test is skipped outside the namespace.
    if (!inOurNamespace())
        QSKIP("runs only inside the namespaces tests/run_in_netns_gateway.sh makes");
}

void TestIpHelperNetns::gatewayTextIsTheFirstAdaptersFirstGateway()
{
    QCOMPARE(GatewayText(), QStringLiteral("10.9.8.1"));
}

void TestIpHelperNetns::adaptersInIndexOrderWithoutLoopback()
{
    std::int32_t count = 0;
    TAdaptorRows rows;
    QCOMPARE(ListAdaptors(count, rows), 0);

    // lo, d0 and d1 must not appear, and t0 is expected last, only when it exists.
    QStringList expected = strings({"v0", "v1"});
    if (haveTun())
        expected.append(QStringLiteral("t0"));
    QCOMPARE(count, expected.size());
    QCOMPARE(rows.size(), static_cast<std::size_t>(count));
    for (std::size_t n = 0; n < rows.size(); ++n) {
        QCOMPARE(rows[n].AdapterName, expected.at(static_cast<qsizetype>(n)));
        QCOMPARE(rows[n].Index, if_nametoindex(expected.at(static_cast<qsizetype>(n)).toLatin1().constData()));
        // A strict increase between neighbours proves the rows come in ascending interface index
        // order.
        if (n > 0)
            QVERIFY(rows[n - 1].Index < rows[n].Index);
    }
}

void TestIpHelperNetns::adapterRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<std::uint32_t>("type");
    QTest::addColumn<QString>("currentAddress");
    QTest::addColumn<QString>("currentMask");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("masks");
    QTest::addColumn<QStringList>("gateways");

    // An absent current address or mask is expected as this space-padded text, while the lists
    // hold plain 0.0.0.0.
    const QString none = QStringLiteral("  0.  0.  0.  0");
    QTest::newRow("v0: three addresses, a labelled one too, the first current; both default routes in order")
        << "v0"
        << "02-00-00-00-00-01" << 6u << "10.9.8.7"
        << "255.255.255.0" << strings({"10.9.8.7", "10.19.0.7", "10.29.0.7"})
        << strings({"255.255.255.0", "255.255.0.0", "255.255.0.0"}) << strings({"10.9.8.1", "10.19.0.1"});
    QTest::newRow("v1: no IPv4 address and no gateway read as 0.0.0.0")
        << "v1"
        << "02-00-00-00-00-02" << 6u << none << none << strings({"0.0.0.0"}) << strings({"0.0.0.0"})
        << strings({"0.0.0.0"});
    QTest::newRow("t0: a link without a hardware address, of another type")
        << "t0"
        << "00-00-00-00-00-00" << 1u << none << none << strings({"0.0.0.0"}) << strings({"0.0.0.0"})
        << strings({"0.0.0.0"});
}

void TestIpHelperNetns::adapterRows()
{
    QFETCH(QString, name);
    QFETCH(QString, mac);
    QFETCH(std::uint32_t, type);
    QFETCH(QString, currentAddress);
    QFETCH(QString, currentMask);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, masks);
    QFETCH(QStringList, gateways);
    // The skip comes after the fetches, so the t0 data row stays in the table even where no tun
    // device exists.
    if (name == QStringLiteral("t0") && !haveTun())
        QSKIP("tun devices cannot be made here");

    std::int32_t count = 0;
    TAdaptorRows rows;
    QCOMPARE(ListAdaptors(count, rows), 0);
    const TAdaptorInfo* row = rowNamed(rows, name);
    QVERIFY(row);

    QCOMPARE(row->Description, name);
    QCOMPARE(row->MacAddress, mac);
    QCOMPARE(row->aType, type);
    QCOMPARE(row->CurrIPAddress, currentAddress);
    QCOMPARE(row->CurrIPMask, currentMask);
    QCOMPARE(row->IPAddressTot, addresses.size());
    // mid(0, total) compares only the entries that are in use, so the lists may hold more slots
    // than the total.
    QCOMPARE(row->IPAddressList.mid(0, row->IPAddressTot), addresses);
    QCOMPARE(row->IPMaskList.mid(0, row->IPAddressTot), masks);
    QCOMPARE(row->GatewayTot, gateways.size());
    QCOMPARE(row->GatewayList.mid(0, row->GatewayTot), gateways);
}

void TestIpHelperNetns::nameServersComeFromResolvConf()
{
    std::int32_t count = 0;
    TAdaptorRows rows;
    QCOMPARE(ListAdaptors(count, rows), 0);
    QVERIFY(count > 0);
    for (const TAdaptorInfo& row : rows) {
        // Every adaptor is expected to report the same two name servers, with the first one as
        // current.
        QCOMPARE(row.DNSServerTot, 2);
        QCOMPARE(row.DNSServerList.mid(0, 2), strings({"192.0.2.53", "192.0.2.54"}));
        QCOMPARE(row.CurrentDNSServer, QStringLiteral("192.0.2.53"));
    }
}

QTEST_APPLESS_MAIN(TestIpHelperNetns)
#include "test_ip_helper_netns.moc"
