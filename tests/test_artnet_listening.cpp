#include "engine/data_module.h"
#include "tests/support/netns.h"
#include "tests/support/udp_receiver.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <utility>

// Art-Net to the nodes that listen, in the namespace run_in_netns_two_adapters.sh makes: polls go to a0's
// directed broadcast 10.1.0.255, and two nodes of the test's own answer from addresses of their own on the loopback
// network, where each takes the ArtDmx sent to it on the node port. What each node says it outputs is what it must
// get, and only that.
namespace {
constexpr std::uint16_t kOwnPort = 16464;         // this program's Art-Net port
constexpr std::uint16_t kNodePort = 16465;        // where the nodes listen
constexpr std::uint32_t kBroadcast = 0x0A0100FFu; // 10.1.0.255, a0's directed broadcast
constexpr std::uint32_t kNodeA = 0x7F000002u;     // 127.0.0.2
constexpr std::uint32_t kNodeB = 0x7F000003u;     // 127.0.0.3
constexpr int kTimeoutMs = 30000;
// Long enough for a datagram on its way through loopback to arrive.
constexpr int kQuietMs = 300;
constexpr std::chrono::milliseconds kShortInterval{50};

// Port-Addresses 1 to 3 go out; A outputs 1 and 2, B outputs 2, nobody outputs 3.
constexpr int kFirst = 1;
constexpr int kLast = 3;

// An ArtPollReply of a node with one output port per entry of `outputs` (Net 0, Sub-Net 0).
QByteArray reply(const QList<int>& outputs)
{
    QByteArray p(239, '\0');
    p.replace(0, 8, QByteArray("Art-Net\0", 8)); // ID
    p[9] = '\x21';                               // OpCode ArtPollReply, low byte first
    p.replace(26, 4, "Node");                    // ShortName
    p[173] = static_cast<char>(outputs.size());  // NumPorts, low byte
    for (int i = 0; i < outputs.size(); ++i) {
        p[174 + i] = '\x80';                        // PortTypes: outputs DMX
        p[190 + i] = static_cast<char>(outputs[i]); // SwOut
    }
    p[211] = 1; // BindIndex
    return p;
}

struct Datagram {
    std::uint16_t OpCode = 0;
    int PortAddress = -1;
    QByteArray Data;
};

// Two nodes of the test's own. Polls and broadcasts come to one socket on the node port that any address reaches,
// answered whenever the test waits; each node's unicast to a socket bound to its own address there, which also
// sends its answers.
class Nodes {
public:
    Nodes()
        : fAny(sharedUdpSocket(INADDR_ANY, kNodePort))
        , fNotifier(fAny, QSocketNotifier::Read)
    {
        for (const std::uint32_t address : {kNodeA, kNodeB})
            fOwn[address] = sharedUdpSocket(address, kNodePort);
        QObject::connect(&fNotifier, &QSocketNotifier::activated, &fNotifier, [this] { Serve(); });
    }
    Nodes(const Nodes&) = delete;
    Nodes& operator=(const Nodes&) = delete;
    ~Nodes()
    {
        fNotifier.setEnabled(false);
        ::close(fAny);
        for (const auto& [address, fd] : fOwn)
            ::close(fd);
    }

    void SetOutputs(std::uint32_t address, const QList<int>& outputs) { fOutputs[address] = outputs; }
    void SetAnswering(std::uint32_t address, bool answering)
    {
        if (answering)
            fSilent.erase(address);
        else
            fSilent.insert(address);
    }

    // Answers the polls that came, and keeps what else came to every address.
    void Serve()
    {
        for (const Datagram& datagram : read(fAny)) {
            if (datagram.OpCode != artnet::kOpPoll) {
                fBroadcasts << datagram;
                continue;
            }
            for (const auto& [address, outputs] : fOutputs) {
                if (fSilent.count(address) != 0)
                    continue;
                const QByteArray answer = reply(outputs);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(fPoller);
                to.sin_port = htons(kOwnPort);
                ::sendto(fOwn.at(address), answer.constData(), static_cast<std::size_t>(answer.size()), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
        }
        for (const auto& [address, fd] : fOwn)
            fUnicast[address] << read(fd);
    }

    // The Port-Addresses of the ArtDmx that reached `address` since the last call, in order.
    QList<int> TakeArtDmx(std::uint32_t address)
    {
        Serve();
        QList<int> ports;
        for (const Datagram& datagram : std::exchange(fUnicast[address], {}))
            ports << (datagram.OpCode == artnet::kOpDmx ? datagram.PortAddress : -int{datagram.OpCode});
        return ports;
    }
    // The opcodes of what came to the node port by broadcast (polls aside) since the last call.
    QList<int> TakeBroadcasts()
    {
        Serve();
        QList<int> opCodes;
        for (const Datagram& datagram : std::exchange(fBroadcasts, {}))
            opCodes << datagram.OpCode;
        return opCodes;
    }

private:
    QList<Datagram> read(int fd)
    {
        QList<Datagram> datagrams;
        char buffer[1024];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t size = 0;
        while ((size = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length)) >= 0) {
            length = sizeof from;
            const QByteArray bytes(buffer, size);
            if (size < 12 || !bytes.startsWith(QByteArray("Art-Net\0", 8)))
                continue;
            Datagram datagram;
            datagram.OpCode = static_cast<std::uint16_t>(std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8);
            if (datagram.OpCode == artnet::kOpDmx && size >= 18)
                datagram.PortAddress = std::uint8_t(bytes[15]) << 8 | std::uint8_t(bytes[14]);
            datagram.Data = bytes.mid(18);
            if (datagram.OpCode == artnet::kOpPoll)
                fPoller = ntohl(from.sin_addr.s_addr);
            datagrams << datagram;
        }
        return datagrams;
    }

    int fAny;
    QSocketNotifier fNotifier;
    std::map<std::uint32_t, int> fOwn;
    std::map<std::uint32_t, QList<int>> fOutputs;
    std::set<std::uint32_t> fSilent;
    std::uint32_t fPoller = 0;
    QList<Datagram> fBroadcasts;
    std::map<std::uint32_t, QList<Datagram>> fUnicast;
};

struct Engine {
    Engine()
    {
        TSettings& s = dm.Settings();
        s.LoadDefaults();
        s.SetConnectionType(TConnectionType::ctArtnet);
        s.ArtnetDestination = TArtnetDestination::adListeningNodes;
        s.ArtnetInterface = QStringLiteral("a0");
        s.ArtnetPortStart = kFirst;
        s.ArtnetPortEnd = kLast;
        s.FrameRepeatEnabled = false;
        dm.ArtnetPort().SetPort(kOwnPort);
        dm.SetArtnetPort(kNodePort);
    }

    // Looks for nodes as the settings window does while output is on: by the adapter's broadcast, often.
    void discover()
    {
        TArtnetDiscovery& discovery = dm.ArtnetDiscovery();
        discovery.SetTarget(kBroadcast, kNodePort);
        discovery.SetPollInterval(kShortInterval);
        QString error;
        QVERIFY2(discovery.Start(&error), qPrintable(error));
    }

    // The nodes listening to each Port-Address, as the frame sender has them now.
    QList<int> listenerCounts() const
    {
        QList<int> counts;
        for (const auto& listeners : dm.FrameConfig()->Artnet.Listeners)
            counts << static_cast<int>(listeners.size());
        return counts;
    }

    void frame()
    {
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
    }

    Tdm dm{nullptr};
};

bool waitFor(Nodes& nodes, const std::function<bool()>& done)
{
    QDeadlineTimer deadline(kTimeoutMs);
    while (!deadline.hasExpired()) {
        nodes.Serve();
        if (done())
            return true;
        QTest::qWait(5);
    }
    return false;
}
} // namespace

class TestArtnetListening : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void eachNodeGetsThePortAddressesItOutputs_data();
    void eachNodeGetsThePortAddressesItOutputs();
    void aNodeThatLeavesStopsGettingData();
    void aNodeThatComesGetsTheLevelsAtOnce();
    void onlyUnicastAddressesAreSentTo_data();
    void onlyUnicastAddressesAreSentTo();
};

void TestArtnetListening::init()
{
    if (!inTwoAdapterNamespace())
        QSKIP("runs only inside the namespace tests/run_in_netns_two_adapters.sh makes");
}

void TestArtnetListening::eachNodeGetsThePortAddressesItOutputs_data()
{
    QTest::addColumn<bool>("sync");
    QTest::newRow("without synchronization") << false;
    QTest::newRow("synchronized: the ArtSync is broadcast on the adapter's network") << true;
}

void TestArtnetListening::eachNodeGetsThePortAddressesItOutputs()
{
    QFETCH(bool, sync);

    Nodes nodes;
    nodes.SetOutputs(kNodeA, {1, 2});
    nodes.SetOutputs(kNodeB, {2, 9});
    Engine engine;
    engine.dm.Settings().E131Sync = sync;
    engine.dm.ApplySettings();
    engine.discover();
    QVERIFY(waitFor(nodes, [&] { return engine.listenerCounts() == QList<int>{1, 2, 0}; }));

    TDMXArray levels{};
    for (std::size_t i = 1; i < levels.size(); ++i)
        levels[i] = static_cast<std::uint8_t>(i * 7);
    engine.dm.LiveFrame().SetLevels(levels);
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    engine.frame();
    QTest::qWait(kQuietMs);

    QCOMPARE(nodes.TakeArtDmx(kNodeA), (QList<int>{1, 2, 1, 2}));
    QCOMPARE(nodes.TakeArtDmx(kNodeB), (QList<int>{2, 2}));
    // Port-Address 3 went nowhere, and no ArtDmx was broadcast; the ArtSync was, once per frame.
    const QList<int> expected = sync ? QList<int>{artnet::kOpSync, artnet::kOpSync} : QList<int>{};
    QCOMPARE(nodes.TakeBroadcasts(), expected);
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 2);
    engine.dm.OutputOff();
}

void TestArtnetListening::aNodeThatLeavesStopsGettingData()
{
    Nodes nodes;
    nodes.SetOutputs(kNodeA, {1});
    nodes.SetOutputs(kNodeB, {1, 3});
    Engine engine;
    engine.discover();
    QVERIFY(waitFor(nodes, [&] { return engine.listenerCounts() == QList<int>{2, 0, 1}; }));
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    QTest::qWait(kQuietMs);
    QCOMPARE(nodes.TakeArtDmx(kNodeB), (QList<int>{1, 3}));

    // B falls silent and times out of the list: from then on it gets nothing, A goes on as before.
    nodes.SetAnswering(kNodeB, false);
    QVERIFY(waitFor(nodes, [&] { return engine.listenerCounts() == QList<int>{1, 0, 0}; }));
    QTest::qWait(kQuietMs);
    nodes.TakeArtDmx(kNodeA);
    nodes.TakeArtDmx(kNodeB);
    engine.frame();
    engine.frame();
    QTest::qWait(kQuietMs);
    QCOMPARE(nodes.TakeArtDmx(kNodeA), (QList<int>{1, 1}));
    QCOMPARE(nodes.TakeArtDmx(kNodeB), QList<int>{});

    // With no node left, nothing goes and no frame is counted.
    nodes.SetAnswering(kNodeA, false);
    QVERIFY(waitFor(nodes, [&] { return engine.listenerCounts() == QList<int>{0, 0, 0}; }));
    QTest::qWait(kQuietMs);
    nodes.TakeArtDmx(kNodeA);
    engine.dm.SendFrame().TakeFrameCount();
    engine.frame();
    QTest::qWait(kQuietMs);
    QCOMPARE(nodes.TakeArtDmx(kNodeA), QList<int>{});
    QCOMPARE(nodes.TakeBroadcasts(), QList<int>{});
    QCOMPARE(engine.dm.SendFrame().TakeFrameCount(), 0);
    engine.dm.OutputOff();
}

void TestArtnetListening::aNodeThatComesGetsTheLevelsAtOnce()
{
    // Output runs before any node is known, and the levels do not change: the node that answers gets them anyway,
    // without waiting for the next change or an idle repeat.
    Nodes nodes;
    nodes.SetOutputs(kNodeA, {2});
    Engine engine;
    engine.dm.LiveFrame().SetAllSlots(0x42);
    QVERIFY(engine.dm.OutputOn());
    engine.frame();
    engine.discover();
    QList<int> received;
    QVERIFY(waitFor(nodes, [&] {
        received << nodes.TakeArtDmx(kNodeA);
        return !received.isEmpty();
    }));
    QCOMPARE(received.front(), 2);
    engine.dm.OutputOff();
}

void TestArtnetListening::onlyUnicastAddressesAreSentTo_data()
{
    QTest::addColumn<uint>("address");
    QTest::addColumn<bool>("sent");
    QTest::newRow("a node on loopback") << uint(kNodeA) << true;
    QTest::newRow("a node on a0's network") << uint(0x0A010007u) << true;
    QTest::newRow("a0's directed broadcast") << uint(kBroadcast) << false;
    QTest::newRow("b0's directed broadcast") << uint(0x0A0200FFu) << false;
    QTest::newRow("the limited broadcast") << uint(0xFFFFFFFFu) << false;
    QTest::newRow("a multicast group") << uint(0xEFFF0001u) << false;
    QTest::newRow("0.0.0.0") << uint(0) << false;
}

void TestArtnetListening::onlyUnicastAddressesAreSentTo()
{
    QFETCH(uint, address);
    QFETCH(bool, sent);

    // A reply seen to come from such an address would otherwise have ArtDmx go where no node asked for it.
    Engine engine;
    TArtnetNodeReply node;
    node.Address = address;
    node.Outputs = {2, 2, 3};
    TArtnetNodeReply twin = node;
    twin.BindIndex = 2;
    const std::vector<TArtnetNodeReply> found{node, twin};
    const TArtnetConfig config = engine.dm.ArtnetSender().Configure(engine.dm.Settings(), found);
    QCOMPARE(config.Listeners.size(), std::size_t{3});
    QVERIFY(config.Listeners[0].empty());
    // One device with two bound sub-devices, each listing Port-Address 2, gets it once.
    QCOMPARE(config.Listeners[1].size(), std::size_t{sent ? 1u : 0u});
    QCOMPARE(config.Listeners[2].size(), std::size_t{sent ? 1u : 0u});
    if (sent)
        QCOMPARE(config.Listeners[1].front().Address, std::uint32_t{address});
}

QTEST_GUILESS_MAIN(TestArtnetListening)
#include "test_artnet_listening.moc"
