// Which destinations each connection sends to, read off the adapters themselves, in the namespace that
// run_in_netns_two_adapters.sh makes: what is refused when output is to go on, what is refused while it runs, and
// where datagrams actually go. Nothing may leave for an address the operator did not mean as one device.
#include "engine/data_module.h"
#include "tests/support/link_capture.h"
#include "tests/support/netns.h"

#include <QSignalSpy>
#include <QTest>

namespace {
constexpr std::uint16_t kPort = 5568;
constexpr std::uint32_t kNeighbour = 0x0A020002u; // 10.2.0.2, on b0's network

struct Engine {
    explicit Engine(TConnectionType connection)
    {
        TSettings& s = dm.Settings();
        s.LoadDefaults();
        s.SetConnectionType(connection);
        s.FrameRepeatEnabled = false;
        s.E131Multicast = false;
        s.E131Port = kPort;
        s.E131Universes.SetBasicStart(1);
        s.E131Universes.SetBasicEnd(1);
        s.ArtnetPortStart = 0;
        s.ArtnetPortEnd = 0;
        dm.SetDDPPort(kPort);
        dm.SetArtnetPort(kPort);
        dm.RebuildOutputUniverses();
    }

    void destination(const QString& address)
    {
        TSettings& s = dm.Settings();
        s.E131Address = address;
        s.DDPAddress = address;
        s.ArtnetAddress = address;
        dm.ApplySettings();
    }

    void frame()
    {
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
    }

    Tdm dm{nullptr};
};

QList<std::uint32_t> destinations(const QList<Left>& left)
{
    QList<std::uint32_t> addresses;
    for (const Left& datagram : left)
        addresses << datagram.Destination;
    return addresses;
}

// Where the datagrams that left went, each address once: E1.31 sends its universe discovery listing to the same
// device as its frames.
QList<std::uint32_t> reached(const QList<Left>& left)
{
    QList<std::uint32_t> addresses;
    for (const std::uint32_t address : destinations(left)) {
        if (!addresses.contains(address))
            addresses << address;
    }
    return addresses;
}
} // namespace

class TestDestinations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void refusedBeforeOutputGoesOn_data();
    void refusedBeforeOutputGoesOn();
    void refusedWhileOutputRuns_data();
    void refusedWhileOutputRuns();
    void artSyncGoesToTheAdaptersBroadcast_data();
    void artSyncGoesToTheAdaptersBroadcast();
};

void TestDestinations::init()
{
    if (!inTwoAdapterNamespace())
        QSKIP("runs only inside the namespace tests/run_in_netns_two_adapters.sh makes");
}

void TestDestinations::refusedBeforeOutputGoesOn_data()
{
    QTest::addColumn<TConnectionType>("connection");
    QTest::addColumn<QString>("address");
    // Part of the reason given; empty where the destination is one device and frames go to it.
    QTest::addColumn<QString>("refusedBecause");

    const struct {
        TConnectionType Connection;
        const char* Name;
    } connections[] = {{TConnectionType::ctE131, "E1.31 unicast"},
                       {TConnectionType::ctDDP, "DDP"},
                       {TConnectionType::ctArtnet, "Art-Net unicast"}};
    for (const auto& c : connections) {
        const auto row = [&](const char* what, const char* address, const char* because) {
            QTest::addRow("%s, %s", c.Name, what)
                << c.Connection << QString::fromLatin1(address) << QString::fromUtf8(because);
        };
        row("0.0.0.0, which reaches this machine only", "0.0.0.0", "it is 0.0.0.0");
        row("the limited broadcast", "255.255.255.255", "255.255.255.255 would reach every network of this machine");
        row("a0's directed broadcast", "10.1.0.255", "10.1.0.255 is the broadcast address of adapter a0's network");
        row("a multicast group", "239.255.1.2", "239.255.1.2 is a multicast address");
        row("a name", "lights", "\"lights\" is not an IPv4 address");
        row("a device on b0's network", "10.2.0.2", "");
    }
}

void TestDestinations::refusedBeforeOutputGoesOn()
{
    QFETCH(TConnectionType, connection);
    QFETCH(QString, address);
    QFETCH(QString, refusedBecause);

    LinkCapture a0("a0", kPort);
    LinkCapture b0("b0", kPort);
    QVERIFY(a0.bound() && b0.bound());
    Engine engine(connection);
    engine.destination(address);

    // The settings window shows the same reason beside the field.
    const TRefusal refusal = engine.dm.DestinationRefusal();
    QString reason;
    const bool on = engine.dm.OutputOn(&reason);
    engine.frame();
    if (refusedBecause.isEmpty()) {
        QVERIFY2(on, qPrintable(reason));
        QVERIFY(!refusal.Refused());
        QCOMPARE(reached(b0.outgoing()), QList<std::uint32_t>{kNeighbour});
    } else {
        QVERIFY(!on);
        QVERIFY2(reason.contains(refusedBecause), qPrintable(reason));
        QCOMPARE(refusal.Reason, reason);
        QCOMPARE(refusal.Setting, TRefusal::TSetting::rsAddress);
        QVERIFY(b0.outgoing(50).isEmpty());
    }
    QVERIFY(a0.outgoing(50).isEmpty());
    engine.dm.OutputOff();
}

void TestDestinations::refusedWhileOutputRuns_data()
{
    refusedBeforeOutputGoesOn_data();
}

void TestDestinations::refusedWhileOutputRuns()
{
    QFETCH(TConnectionType, connection);
    QFETCH(QString, address);
    QFETCH(QString, refusedBecause);
    if (refusedBecause.isEmpty())
        QSKIP("the destination output goes on with");

    LinkCapture a0("a0", kPort);
    LinkCapture b0("b0", kPort);
    QVERIFY(a0.bound() && b0.bound());
    Engine engine(connection);
    engine.destination(QStringLiteral("10.2.0.2"));
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    QCOMPARE(reached(b0.outgoing()), QList<std::uint32_t>{kNeighbour});

    // Applied while output runs, as the settings window passes it on: told once, and nothing goes there. E1.31
    // ends the stream where it went.
    QSignalSpy failures(&engine.dm, &Tdm::SendFailed);
    engine.destination(address);
    engine.frame();
    engine.frame();
    QTRY_COMPARE(failures.count(), 1);
    QVERIFY(!failures.at(0).at(0).toString().isEmpty());
    const QList<std::uint32_t> ending(connection == TConnectionType::ctE131 ? e131::kTerminationPackets : 0,
                                      kNeighbour);
    QCOMPARE(destinations(b0.outgoing()), ending);
    QVERIFY(a0.outgoing(50).isEmpty());
    engine.dm.OutputOff();
    engine.dm.SendFrame().WaitIdle();
    QVERIFY(b0.outgoing(50).isEmpty());
}

void TestDestinations::artSyncGoesToTheAdaptersBroadcast_data()
{
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<QString>("adapter");
    // Where each frame's ArtDmx and ArtSync leave a0 and b0, in order.
    QTest::addColumn<QList<std::uint32_t>>("byA0");
    QTest::addColumn<QList<std::uint32_t>>("byB0");

    constexpr std::uint32_t kA0Broadcast = 0x0A0100FFu; // 10.1.0.255
    constexpr std::uint32_t kB0Broadcast = 0x0A0200FFu; // 10.2.0.255
    QTest::newRow("unicast to a node on b0, ArtSync on a0's network")
        << false << "a0" << QList<std::uint32_t>{kA0Broadcast} << QList<std::uint32_t>{kNeighbour};
    QTest::newRow("unicast to a node on b0, ArtSync on b0's network")
        << false << "b0" << QList<std::uint32_t>{} << QList<std::uint32_t>{kNeighbour, kB0Broadcast};
    QTest::newRow("unicast without an adapter sends no ArtSync")
        << false << "" << QList<std::uint32_t>{} << QList<std::uint32_t>{kNeighbour};
    QTest::newRow("broadcast on a0: both to its broadcast")
        << true << "a0" << QList<std::uint32_t>{kA0Broadcast, kA0Broadcast} << QList<std::uint32_t>{};
}

void TestDestinations::artSyncGoesToTheAdaptersBroadcast()
{
    QFETCH(bool, broadcast);
    QFETCH(QString, adapter);
    QFETCH(QList<std::uint32_t>, byA0);
    QFETCH(QList<std::uint32_t>, byB0);

    LinkCapture a0("a0", kPort);
    LinkCapture b0("b0", kPort);
    QVERIFY(a0.bound() && b0.bound());
    Engine engine(TConnectionType::ctArtnet);
    TSettings& s = engine.dm.Settings();
    s.E131Sync = true;
    s.ArtnetDestination = broadcast ? TArtnetDestination::adBroadcast : TArtnetDestination::adUnicast;
    s.ArtnetInterface = adapter;
    engine.destination(QStringLiteral("10.2.0.2"));
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    QCOMPARE(destinations(a0.outgoing()), byA0);
    QCOMPARE(destinations(b0.outgoing()), byB0);
    engine.dm.OutputOff();
}

QTEST_GUILESS_MAIN(TestDestinations)
#include "test_destinations.moc"
