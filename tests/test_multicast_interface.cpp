#include "engine/data_module.h"
#include "netinfo/ip_helper.h"
#include "tests/support/netns.h"
#include "transport/udp_socket.h"

#include <QTest>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// Which adapter E1.31 leaves by, read off the adapters themselves, in the namespace that
// run_in_netns_two_adapters.sh makes: multicast by the chosen adapter or the routing table's, unicast by the
// routing table's always, and multicast with the chosen time to live.
namespace {
constexpr std::uint16_t kPort = 5568;

struct Left {
    std::uint32_t Destination = 0;
    int Ttl = 0;
};

// What leaves one adapter: a packet socket bound to it sees this host's outgoing datagrams as they go (the
// kernel hands those to sockets of every protocol only).
class LinkCapture {
public:
    explicit LinkCapture(const char* name)
    {
        fFd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(if_nametoindex(name));
        fBound = fFd >= 0 && ::bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    LinkCapture(const LinkCapture&) = delete;
    LinkCapture& operator=(const LinkCapture&) = delete;
    ~LinkCapture()
    {
        if (fFd >= 0)
            ::close(fFd);
    }

    bool bound() const { return fBound; }

    // The IPv4 UDP datagrams to kPort that left by this adapter, until none comes for `quietMs`.
    QList<Left> outgoing(int quietMs = 200)
    {
        QList<Left> left;
        std::uint8_t packet[2048];
        pollfd entry{fFd, POLLIN, 0};
        while (::poll(&entry, 1, quietMs) > 0) {
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t size = ::recvfrom(fFd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 20 || from.sll_pkttype != PACKET_OUTGOING || from.sll_protocol != htons(ETH_P_IP) ||
                packet[9] != IPPROTO_UDP)
                continue;
            const int header = (packet[0] & 0x0F) * 4;
            if (size < header + 8 || (packet[header + 2] << 8 | packet[header + 3]) != kPort)
                continue;
            Left datagram;
            datagram.Destination = std::uint32_t{packet[16]} << 24 | std::uint32_t{packet[17]} << 16 |
                                   std::uint32_t{packet[18]} << 8 | packet[19];
            datagram.Ttl = packet[8];
            left << datagram;
        }
        return left;
    }

private:
    int fFd = -1;
    bool fBound = false;
};

struct Engine {
    Engine()
    {
        TSettings& s = dm.Settings();
        s.LoadDefaults();
        s.E131Port = kPort;
        s.FrameRepeatEnabled = false;
        s.E131Universes.SetBasicStart(1);
        s.E131Universes.SetBasicEnd(1);
        dm.RebuildOutputUniverses();
    }

    void frame()
    {
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
    }

    Tdm dm{nullptr};
};

constexpr std::uint32_t kUniverse1Group = 0xEFFF0001u;   // 239.255.0.1
constexpr std::uint32_t kSyncGroup = 0xEFFF1F1Au;        // 239.255.31.26, universe 7962
constexpr std::uint32_t kUnicastNeighbour = 0x0A020002u; // 10.2.0.2, on b0's network
} // namespace

class TestMulticastInterface : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void adaptersToChooseFrom();
    void leavesByTheChosenAdapter_data();
    void leavesByTheChosenAdapter();
    void aChoiceMadeWhileOutputRunsTakesTheNextFrame();
    void broadcastAddresses_data();
    void broadcastAddresses();
    void artnetBroadcastLeavesByTheChosenAdapter_data();
    void artnetBroadcastLeavesByTheChosenAdapter();
};

void TestMulticastInterface::init()
{
    if (!inTwoAdapterNamespace())
        QSKIP("runs only inside the namespace tests/run_in_netns_two_adapters.sh makes");
}

void TestMulticastInterface::adaptersToChooseFrom()
{
    // Up, with an IPv4 address, not loopback: the peers a1 and b1 have no address.
    QStringList listed;
    for (const TIPv4Adapter& adapter : ListIPv4Adapters())
        listed << adapter.Name + u' ' + adapter.Address;
    QCOMPARE(listed, (QStringList{QStringLiteral("a0 10.1.0.1"), QStringLiteral("b0 10.2.0.1")}));
}

void TestMulticastInterface::leavesByTheChosenAdapter_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<bool>("multicast");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<bool>("sync");
    QTest::addColumn<QString>("leavesBy");
    QTest::addColumn<QList<std::uint32_t>>("destinations");
    QTest::addColumn<int>("ttlOnTheWire");

    const QList<std::uint32_t> universe1{kUniverse1Group};
    QTest::newRow("no choice: the routing table's adapter") << "" << true << 1 << false << "b0" << universe1 << 1;
    QTest::newRow("a0 chosen") << "a0" << true << 1 << false << "a0" << universe1 << 1;
    QTest::newRow("b0 chosen") << "b0" << true << 1 << false << "b0" << universe1 << 1;
    QTest::newRow("a0 chosen, routed over 16 hops") << "a0" << true << 16 << false << "a0" << universe1 << 16;
    QTest::newRow("an adapter that is gone leaves it to the routing table")
        << "zz9" << true << 1 << false << "b0" << universe1 << 1;
    QTest::newRow("a hand-edited TTL of 0 goes out as 1") << "a0" << true << 0 << false << "a0" << universe1 << 1;
    QTest::newRow("a hand-edited TTL of 300 goes out as 255")
        << "a0" << true << 300 << false << "a0" << universe1 << 255;
    QTest::newRow("synchronization packets leave by the chosen adapter too")
        << "a0" << true << 1 << true << "a0" << QList<std::uint32_t>{kUniverse1Group, kSyncGroup} << 1;
    // The kernel's own time to live for unicast, not the one chosen for multicast.
    QTest::newRow("unicast follows the routing table whatever is chosen")
        << "a0" << false << 16 << false << "b0" << QList<std::uint32_t>{kUnicastNeighbour} << 64;
}

void TestMulticastInterface::leavesByTheChosenAdapter()
{
    QFETCH(QString, interface);
    QFETCH(bool, multicast);
    QFETCH(int, ttl);
    QFETCH(bool, sync);
    QFETCH(QString, leavesBy);
    QFETCH(QList<std::uint32_t>, destinations);
    QFETCH(int, ttlOnTheWire);

    LinkCapture a0("a0");
    LinkCapture b0("b0");
    QVERIFY(a0.bound() && b0.bound());
    LinkCapture& chosen = leavesBy == u"a0" ? a0 : b0;
    LinkCapture& other = leavesBy == u"a0" ? b0 : a0;

    Engine engine;
    TSettings& s = engine.dm.Settings();
    s.E131Interface = interface;
    s.E131TTL = ttl;
    s.E131Multicast = multicast;
    s.E131Address = QStringLiteral("10.2.0.2");
    s.E131Sync = sync;
    s.E131SyncUniverse = 7962;
    engine.dm.ApplySettings();
    QVERIFY(engine.dm.OutputOn());
    engine.frame();

    const QList<Left> left = chosen.outgoing();
    QList<std::uint32_t> seen;
    for (const Left& datagram : left) {
        seen << datagram.Destination;
        QCOMPARE(datagram.Ttl, ttlOnTheWire);
    }
    QCOMPARE(seen, destinations);
    QVERIFY(other.outgoing(50).isEmpty());

    // The stream's end leaves the same way.
    engine.dm.OutputOff();
    QCOMPARE(chosen.outgoing().size(), 3);
    QVERIFY(other.outgoing(50).isEmpty());
}

void TestMulticastInterface::aChoiceMadeWhileOutputRunsTakesTheNextFrame()
{
    LinkCapture a0("a0");
    LinkCapture b0("b0");
    QVERIFY(a0.bound() && b0.bound());
    Engine engine;
    engine.dm.Settings().E131Interface = QStringLiteral("a0");
    engine.dm.ApplySettings();
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    QCOMPARE(a0.outgoing().size(), 1);

    // The stream on a0's network ends there; the next frame leaves by the routing table's adapter, with the new
    // time to live.
    engine.dm.Settings().E131Interface.clear();
    engine.dm.Settings().E131TTL = 5;
    engine.dm.ApplySettings();
    engine.frame();
    QCOMPARE(a0.outgoing().size(), 3);
    const QList<Left> left = b0.outgoing();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.front().Ttl, 5);
    engine.dm.OutputOff();
}

void TestMulticastInterface::broadcastAddresses_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<bool>("found");
    QTest::addColumn<std::uint32_t>("address");

    QTest::newRow("a0's network") << "a0" << true << 0x0A0100FFu;
    QTest::newRow("b0's network") << "b0" << true << 0x0A0200FFu;
    QTest::newRow("an adapter without an address") << "a1" << false << 0u;
    QTest::newRow("loopback broadcasts nowhere") << "lo" << false << 0u;
    QTest::newRow("an adapter that is gone") << "zz9" << false << 0u;
    QTest::newRow("none chosen") << "" << false << 0u;
}

void TestMulticastInterface::broadcastAddresses()
{
    QFETCH(QString, interface);
    QFETCH(bool, found);
    QFETCH(std::uint32_t, address);

    std::uint32_t broadcast = 0;
    QCOMPARE(interfaceBroadcast(interface, &broadcast), found);
    QCOMPARE(broadcast, address);
}

void TestMulticastInterface::artnetBroadcastLeavesByTheChosenAdapter_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<std::uint32_t>("broadcast");

    QTest::newRow("a0, which the routing table would not choose") << "a0" << 0x0A0100FFu;
    QTest::newRow("b0") << "b0" << 0x0A0200FFu;
}

void TestMulticastInterface::artnetBroadcastLeavesByTheChosenAdapter()
{
    QFETCH(QString, interface);
    QFETCH(std::uint32_t, broadcast);

    LinkCapture a0("a0");
    LinkCapture b0("b0");
    QVERIFY(a0.bound() && b0.bound());
    LinkCapture& chosen = interface == u"a0" ? a0 : b0;
    LinkCapture& other = interface == u"a0" ? b0 : a0;

    Engine engine;
    TSettings& s = engine.dm.Settings();
    s.SetConnectionType(TConnectionType::ctArtnet);
    s.ArtnetBroadcast = true;
    s.ArtnetInterface = interface;
    s.ArtnetPortStart = 0;
    s.ArtnetPortEnd = 1;
    engine.dm.SetArtnetPort(kPort);
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    // The network's own broadcast address, never the limited broadcast that would leave by every adapter.
    const QList<Left> left = chosen.outgoing();
    QCOMPARE(left.size(), 2);
    for (const Left& datagram : left)
        QCOMPARE(datagram.Destination, broadcast);
    QVERIFY(other.outgoing(50).isEmpty());
    engine.dm.OutputOff();
}

QTEST_GUILESS_MAIN(TestMulticastInterface)
#include "test_multicast_interface.moc"
