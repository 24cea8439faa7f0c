#include "engine/data_module.h"
#include "netinfo/ip_helper.h"
#include "tests/support/link_capture.h"
#include "tests/support/netns.h"
#include "transport/udp_socket.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Which adapter E1.31 leaves by, read off the adapters themselves, in the namespace that
// run_in_netns_two_adapters.sh makes: multicast by the chosen adapter or the routing table's, unicast by the
// routing table's always, and multicast with the chosen time to live.
namespace {
constexpr std::uint16_t kPort = 5568;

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

// Runs `ip` with `arguments` in this namespace; true when it succeeded. Spawned rather than forked: a fork of a
// process with threads running is one ThreadSanitizer cannot follow.
bool runIp(std::initializer_list<const char*> arguments)
{
    std::vector<char*> argv{const_cast<char*>("ip")};
    for (const char* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr std::uint32_t kUniverse1Group = 0xEFFF0001u;   // 239.255.0.1
constexpr std::uint32_t kSyncGroup = 0xEFFF1F1Au;        // 239.255.31.26, universe 7962
constexpr std::uint32_t kDiscoveryGroup = 0xEFFFFAD6u;   // 239.255.250.214, universe discovery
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
    void anAdapterPluggedInAgainIsFoundAgain();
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

    LinkCapture a0("a0", kPort);
    LinkCapture b0("b0", kPort);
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
    // The universe discovery listing goes first, as output goes on, by the same adapter.
    QCOMPARE(seen, QList<std::uint32_t>{multicast ? kDiscoveryGroup : kUnicastNeighbour} + destinations);
    QVERIFY(other.outgoing(50).isEmpty());

    // The stream's end leaves the same way.
    engine.dm.OutputOff();
    QCOMPARE(chosen.outgoing().size(), 3);
    QVERIFY(other.outgoing(50).isEmpty());
}

void TestMulticastInterface::aChoiceMadeWhileOutputRunsTakesTheNextFrame()
{
    LinkCapture a0("a0", kPort);
    LinkCapture b0("b0", kPort);
    QVERIFY(a0.bound() && b0.bound());
    Engine engine;
    engine.dm.Settings().E131Interface = QStringLiteral("a0");
    engine.dm.ApplySettings();
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    QCOMPARE(a0.outgoing().size(), 2); // the universe discovery listing, then the frame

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

void TestMulticastInterface::anAdapterPluggedInAgainIsFoundAgain()
{
    Engine engine;
    engine.dm.Settings().E131Interface = QStringLiteral("a0");
    engine.dm.ApplySettings();
    QSignalSpy failures(&engine.dm, &Tdm::SendFailed);
    QVERIFY(engine.dm.OutputOn());
    {
        LinkCapture a0("a0", kPort);
        QVERIFY(a0.bound());
        engine.frame();
        QCOMPARE(a0.outgoing().size(), 1);
    }

    // Pulled out, as a USB network adapter is: frames fail, and the target panel says why.
    QVERIFY(runIp({"link", "del", "a0"}));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            engine.frame();
            return !engine.dm.SendFailure().isEmpty();
        }(),
        10000);
    QVERIFY2(engine.dm.SendFailure().contains(qt_error_string(ENODEV)), qPrintable(engine.dm.SendFailure()));

    // Plugged in again it comes back under another index; output finds it without being switched off and on.
    QVERIFY(runIp({"link", "add", "a0", "type", "veth", "peer", "name", "a1"}));
    QVERIFY(runIp({"link", "set", "a0", "up"}) && runIp({"link", "set", "a1", "up"}));
    QVERIFY(runIp({"addr", "add", "10.1.0.1/24", "dev", "a0"}));
    LinkCapture again("a0", kPort);
    QVERIFY(again.bound());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            engine.frame();
            return !again.outgoing(20).isEmpty();
        }(),
        10000);
    QTRY_VERIFY(engine.dm.SendFailure().isEmpty());
    QCOMPARE(failures.last().at(0).toString(), QString());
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

    LinkCapture a0("a0", kPort);
    LinkCapture b0("b0", kPort);
    QVERIFY(a0.bound() && b0.bound());
    LinkCapture& chosen = interface == u"a0" ? a0 : b0;
    LinkCapture& other = interface == u"a0" ? b0 : a0;

    Engine engine;
    TSettings& s = engine.dm.Settings();
    s.SetConnectionType(TConnectionType::ctArtnet);
    s.ArtnetDestination = TArtnetDestination::adBroadcast;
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
