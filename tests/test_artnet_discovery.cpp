#include "engine/artnet_discovery.h"
#include "engine/artnet_port.h"
#include "engine/data_module.h"
#include "tests/support/netns.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

// Discovery against nodes of the test's own, in the namespace that run_in_netns_two_adapters.sh makes: polls go
// to a0's directed broadcast 10.1.0.255 (or to loopback), and each node answers from an address of its own on
// the loopback network, where every 127.x.y.z is this host's.
namespace {
constexpr std::uint16_t kListenPort = 16454;
constexpr std::uint32_t kBroadcast = 0x0A0100FFu; // 10.1.0.255, a0's directed broadcast
constexpr std::uint32_t kLoopback = 0x7F000001u;  // 127.0.0.1
constexpr std::uint32_t kNodeA = 0x7F000002u;     // 127.0.0.2
constexpr std::uint32_t kNodeB = 0x7F000003u;     // 127.0.0.3
constexpr std::uint32_t kNodeBad = 0x7F000004u;   // 127.0.0.4
constexpr std::uint32_t kNodeLiar = 0x7F000005u;  // 127.0.0.5
constexpr int kTimeoutMs = 30000;
constexpr std::chrono::milliseconds kShortInterval{50};

sockaddr_in socketAddress(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

int boundSocket(std::uint32_t address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in local = socketAddress(address, port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        qFatal("cannot bind a node's socket");
    return fd;
}

// An ArtPollReply as a node writes it, by hand: Net 0, Sub-Net 1, and one output port per entry of `swOut`.
QByteArray reply(int bindIndex, const QByteArray& shortName, const QByteArray& longName, const QList<int>& swOut = {2})
{
    QByteArray p(239, '\0');
    p.replace(0, 8, QByteArray("Art-Net\0", 8)); // ID
    p[8] = '\x00';                               // OpCode ArtPollReply, low byte first
    p[9] = '\x21';
    p[18] = '\x00';                             // NetSwitch
    p[19] = '\x01';                             // SubSwitch
    p.replace(26, shortName.size(), shortName); // ShortName[18]
    p.replace(44, longName.size(), longName);   // LongName[64]
    p[173] = static_cast<char>(swOut.size());   // NumPorts, low byte
    for (int i = 0; i < swOut.size(); ++i) {
        p[174 + i] = '\x80';                      // PortTypes: outputs DMX
        p[190 + i] = static_cast<char>(swOut[i]); // SwOut
    }
    p[211] = static_cast<char>(bindIndex); // BindIndex
    return p;
}

// Nodes of our own. One socket takes the polls on the node port; each node answers every poll with its
// datagrams, sent from its own address to where the poll came from.
class NodeRig {
public:
    explicit NodeRig(std::uint16_t port = artnet::kPort)
        : fFd(boundSocket(INADDR_ANY, port))
        , fNotifier(fFd, QSocketNotifier::Read)
    {
        QObject::connect(&fNotifier, &QSocketNotifier::activated, &fNotifier, [this] { readPolls(); });
    }
    NodeRig(const NodeRig&) = delete;
    NodeRig& operator=(const NodeRig&) = delete;
    ~NodeRig()
    {
        fNotifier.setEnabled(false);
        ::close(fFd);
        for (auto& [address, node] : fNodes)
            ::close(node.Fd);
    }

    void SetNode(std::uint32_t address, const QList<QByteArray>& replies)
    {
        auto [entry, added] = fNodes.try_emplace(address);
        if (added)
            entry->second.Fd = boundSocket(address, 0);
        entry->second.Replies = replies;
    }
    void SetAnswering(std::uint32_t address, bool answering) { fNodes.at(address).Answering = answering; }
    // Answers go out starting at a different datagram each poll, so a receiver that drops some of a burst gets
    // others the next time.
    void SetRotating(bool rotating) { fRotating = rotating; }

    // The last poll received, as it came.
    QByteArray LastPoll()
    {
        readPolls();
        return fLastPoll;
    }

    // Polls received so far, counting those still waiting in the socket.
    int Polls()
    {
        readPolls();
        return fPolls;
    }

private:
    struct Node {
        int Fd = -1;
        QList<QByteArray> Replies;
        bool Answering = true;
    };

    void readPolls()
    {
        char buffer[1024];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t size = 0;
        while ((size = ::recvfrom(fFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length)) >= 0) {
            length = sizeof from;
            const QByteArray datagram(buffer, size);
            if (!datagram.startsWith(QByteArray("Art-Net\0\x00\x20", 10)))
                continue;
            ++fPolls;
            fLastPoll = datagram;
            // Node by node, a datagram each in turn, as independent nodes' answers would arrive.
            qsizetype longest = 0;
            for (const auto& [address, node] : fNodes)
                longest = std::max(longest, node.Replies.size());
            for (qsizetype i = 0; i < longest; ++i) {
                for (const auto& [address, node] : fNodes) {
                    const qsizetype count = node.Replies.size();
                    if (!node.Answering || i >= count)
                        continue;
                    const QByteArray& r = node.Replies[fRotating ? (fPolls * 97 + i) % count : i];
                    ::sendto(node.Fd, r.constData(), static_cast<std::size_t>(r.size()), 0,
                             reinterpret_cast<const sockaddr*>(&from), sizeof from);
                }
            }
        }
    }

    int fFd;
    QSocketNotifier fNotifier;
    std::map<std::uint32_t, Node> fNodes;
    bool fRotating = false;
    int fPolls = 0;
    QByteArray fLastPoll;
};

TArtnetNode node(std::uint32_t address, int bindIndex, const QString& shortName, const QString& longName,
                 std::vector<std::uint16_t> outputs = {0x0012})
{
    return {address, static_cast<std::uint8_t>(bindIndex), shortName, longName, std::move(outputs)};
}

bool listed(const TArtnetDiscovery& discovery, std::uint32_t address)
{
    return std::any_of(discovery.Nodes().begin(), discovery.Nodes().end(),
                       [address](const TArtnetNode& n) { return n.Address == address; });
}

// Starts polling `target` on the node port's default, with a short interval.
void start(TArtnetDiscovery& discovery, std::uint32_t target = kBroadcast)
{
    discovery.SetTarget(target);
    discovery.SetPollInterval(kShortInterval);
    QString error;
    QVERIFY2(discovery.Start(&error), qPrintable(error));
    QVERIFY(discovery.Active());
}
} // namespace

Q_DECLARE_METATYPE(std::vector<TArtnetNode>)

class TestArtnetDiscovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void theListFills_data();
    void theListFills();
    void aReplyUpdatesItsEntry();
    void aSilentNodeIsRemovedAfterItsMissedPolls();
    void malformedRepliesAreIgnored();
    void aFloodStopsAtTheLimit();
    void stopKeepsTheListClearEmptiesIt();
    void startRefuses();
    void aLocalReceiverKeepsItsUnicast_data();
    void aLocalReceiverKeepsItsUnicast();
    void thePortHandsEachOpCodeToItsSubscribers();
    void pollsAskWhatTheirTargetNeeds_data();
    void pollsAskWhatTheirTargetNeeds();
    void pollsAreAnswered_data();
    void pollsAreAnswered();
};

void TestArtnetDiscovery::init()
{
    if (!inTwoAdapterNamespace())
        QSKIP("runs only inside the namespace tests/run_in_netns_two_adapters.sh makes");
}

void TestArtnetDiscovery::theListFills_data()
{
    QTest::addColumn<uint>("target");
    QTest::newRow("polled by a0's directed broadcast") << uint(kBroadcast);
    QTest::newRow("polled by unicast") << uint(kLoopback);
}

void TestArtnetDiscovery::theListFills()
{
    QFETCH(uint, target);

    NodeRig rig;
    rig.SetNode(kNodeB, {reply(2, "B two", "Node B, second", {3, 4}), reply(1, "B one", "Node B, first")});
    rig.SetNode(kNodeA, {reply(1, "A", "Node A")});
    TArtnetPort port;
    port.SetPort(kListenPort);
    TArtnetDiscovery discovery(port);
    QSignalSpy changed(&discovery, &TArtnetDiscovery::NodesChanged);
    start(discovery, target);

    // Sorted by address, then bind index, whatever order the replies came in.
    const std::vector<TArtnetNode> expected = {
        node(kNodeA, 1, QStringLiteral("A"), QStringLiteral("Node A")),
        node(kNodeB, 1, QStringLiteral("B one"), QStringLiteral("Node B, first")),
        node(kNodeB, 2, QStringLiteral("B two"), QStringLiteral("Node B, second"), {0x0013, 0x0014}),
    };
    QTRY_COMPARE_WITH_TIMEOUT(discovery.Nodes().size(), expected.size(), kTimeoutMs);
    QVERIFY(discovery.Nodes() == expected);

    // Further polls bring the same answers: no entry twice, and nothing to tell the view.
    const qsizetype notices = changed.count();
    const int polls = rig.Polls();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Polls() >= polls + 4, kTimeoutMs);
    QVERIFY(discovery.Nodes() == expected);
    QCOMPARE(changed.count(), notices);
}

void TestArtnetDiscovery::aReplyUpdatesItsEntry()
{
    NodeRig rig;
    rig.SetNode(kNodeA, {reply(1, "A", "Node A")});
    TArtnetPort port;
    port.SetPort(kListenPort);
    TArtnetDiscovery discovery(port);
    start(discovery);
    QTRY_COMPARE_WITH_TIMEOUT(discovery.Nodes().size(), std::size_t{1}, kTimeoutMs);

    QSignalSpy changed(&discovery, &TArtnetDiscovery::NodesChanged);
    rig.SetNode(kNodeA, {reply(1, "A renamed", "Node A, patched anew", {5, 6})});
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), kTimeoutMs);
    const std::vector<TArtnetNode> expected = {
        node(kNodeA, 1, QStringLiteral("A renamed"), QStringLiteral("Node A, patched anew"), {0x0015, 0x0016})};
    QVERIFY(discovery.Nodes() == expected);
}

void TestArtnetDiscovery::aSilentNodeIsRemovedAfterItsMissedPolls()
{
    NodeRig rig;
    rig.SetNode(kNodeA, {reply(1, "A", "Node A")});
    rig.SetNode(kNodeB, {reply(1, "B", "Node B")});
    TArtnetPort port;
    port.SetPort(kListenPort);
    TArtnetDiscovery discovery(port);
    start(discovery);
    QTRY_COMPARE_WITH_TIMEOUT(discovery.Nodes().size(), std::size_t{2}, kTimeoutMs);

    // The polls B has seen when it falls silent, and when it leaves the list.
    const int silentFrom = rig.Polls();
    rig.SetAnswering(kNodeB, false);
    int removedAt = -1;
    QObject::connect(&discovery, &TArtnetDiscovery::NodesChanged, &discovery, [&] {
        if (removedAt < 0 && !listed(discovery, kNodeB))
            removedAt = rig.Polls();
    });
    QTRY_VERIFY_WITH_TIMEOUT(removedAt >= 0, kTimeoutMs);
    QVERIFY2(removedAt >= silentFrom + TArtnetDiscovery::kMissedPolls,
             qPrintable(QStringLiteral("removed after %1 unanswered polls").arg(removedAt - silentFrom)));
    QVERIFY(listed(discovery, kNodeA));

    // Answering again brings it back.
    rig.SetAnswering(kNodeB, true);
    QTRY_VERIFY_WITH_TIMEOUT(listed(discovery, kNodeB), kTimeoutMs);
}

void TestArtnetDiscovery::malformedRepliesAreIgnored()
{
    NodeRig rig;
    rig.SetNode(kNodeA, {reply(1, "A", "Node A")});
    const QByteArray good = reply(1, "Bad", "Bad node");
    QByteArray foreignId = good;
    foreignId[6] = 'x';
    QByteArray poll = good;
    poll[9] = '\x20';
    rig.SetNode(kNodeBad, {QByteArray(), good.left(193), foreignId, poll, QByteArray(65000, '\xFF')});
    // Claims 200 ports in a datagram far bigger than any reply: read up to its fields, four ports at most.
    QByteArray liar = reply(3, "Liar", "Liar", {1, 2, 3, 4}) + QByteArray(65000 - 239, '\x80');
    liar[173] = '\xC8';
    rig.SetNode(kNodeLiar, {liar});

    TArtnetPort port;
    port.SetPort(kListenPort);
    TArtnetDiscovery discovery(port);
    start(discovery);
    QTRY_COMPARE_WITH_TIMEOUT(discovery.Nodes().size(), std::size_t{2}, kTimeoutMs);
    const int polls = rig.Polls();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Polls() >= polls + 4, kTimeoutMs);
    const std::vector<TArtnetNode> expected = {
        node(kNodeA, 1, QStringLiteral("A"), QStringLiteral("Node A")),
        node(kNodeLiar, 3, QStringLiteral("Liar"), QStringLiteral("Liar"), {0x0011, 0x0012, 0x0013, 0x0014}),
    };
    QVERIFY(discovery.Nodes() == expected);
}

void TestArtnetDiscovery::aFloodStopsAtTheLimit()
{
    // 400 (address, bind index) pairs, more than the list holds.
    NodeRig rig;
    rig.SetRotating(true);
    for (const std::uint32_t address : {kNodeA, kNodeB}) {
        QList<QByteArray> replies;
        for (int bindIndex = 1; bindIndex <= 200; ++bindIndex)
            replies << reply(bindIndex, "Flood", "Flood");
        rig.SetNode(address, replies);
    }
    std::size_t most = 0;
    TArtnetPort port;
    port.SetPort(kListenPort);
    TArtnetDiscovery discovery(port);
    QObject::connect(&discovery, &TArtnetDiscovery::NodesChanged, &discovery,
                     [&] { most = std::max(most, discovery.Nodes().size()); });
    start(discovery);

    constexpr auto kMax = static_cast<std::size_t>(TArtnetDiscovery::kMaxNodes);
    QTRY_COMPARE_WITH_TIMEOUT(discovery.Nodes().size(), kMax, kTimeoutMs);
    const int polls = rig.Polls();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Polls() >= polls + 4, kTimeoutMs);
    QCOMPARE(most, kMax);
    const auto identity = [](const TArtnetNode& n) { return std::pair(n.Address, n.BindIndex); };
    QVERIFY(std::adjacent_find(discovery.Nodes().begin(), discovery.Nodes().end(),
                               [&](const TArtnetNode& a, const TArtnetNode& b) {
                                   return identity(a) >= identity(b);
                               }) == discovery.Nodes().end());
}

void TestArtnetDiscovery::stopKeepsTheListClearEmptiesIt()
{
    NodeRig rig;
    rig.SetNode(kNodeA, {reply(1, "A", "Node A")});
    TArtnetPort port;
    port.SetPort(kListenPort);
    TArtnetDiscovery discovery(port);
    start(discovery);
    QTRY_COMPARE_WITH_TIMEOUT(discovery.Nodes().size(), std::size_t{1}, kTimeoutMs);

    discovery.Stop();
    QVERIFY(!discovery.Active());
    const int polls = rig.Polls();
    QTest::qWait(static_cast<int>(kShortInterval.count()) * 5);
    QCOMPARE(rig.Polls(), polls);
    QCOMPARE(discovery.Nodes().size(), std::size_t{1});

    QSignalSpy changed(&discovery, &TArtnetDiscovery::NodesChanged);
    discovery.Clear();
    QVERIFY(discovery.Nodes().empty());
    QCOMPARE(changed.count(), 1);
    discovery.Clear();
    QCOMPARE(changed.count(), 1);
}

void TestArtnetDiscovery::startRefuses()
{
    TArtnetPort port;
    port.SetPort(kListenPort);
    TArtnetDiscovery discovery(port);
    QString error;
    QVERIFY(!discovery.Start(&error));
    QVERIFY2(error.contains(QStringLiteral("address")), qPrintable(error));
    QVERIFY(!discovery.Active());

    // The listen port held by a socket that does not share it.
    const int holder = boundSocket(INADDR_ANY, kListenPort);
    discovery.SetTarget(kLoopback);
    error.clear();
    QVERIFY(!discovery.Start(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!discovery.Active());
    ::close(holder);
    QVERIFY2(discovery.Start(&error), qPrintable(error));
}

namespace {
constexpr std::uint32_t kOwnAddress = 0x0A010001u; // 10.1.0.1, a0's

// A program of another maker listening on the Art-Net port, sharing it as such programs do: IPv4, or IPv6 taking
// IPv4 too (as a Qt program bound to any address does).
int sharedListener(bool ipv6)
{
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound = -1;
    if (ipv6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_addr = in6addr_any;
        local.sin6_port = htons(artnet::kPort);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    } else {
        const sockaddr_in local = socketAddress(INADDR_ANY, artnet::kPort);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    if (fd < 0 || bound != 0)
        qFatal("cannot bind the other program's socket");
    return fd;
}

// ArtDmx datagrams waiting in `fd`.
int artDmxWaiting(int fd)
{
    int count = 0;
    char buffer[1024];
    ssize_t size = 0;
    while ((size = ::recv(fd, buffer, sizeof buffer, 0)) >= 0)
        count += size >= 10 && QByteArray(buffer, 10) == QByteArray("Art-Net\0\x00\x50", 10) ? 1 : 0;
    return count;
}

// Counts what the port hands it.
class Counter : public TArtnetPort::TSubscriber {
public:
    void OnDatagram(std::span<const std::uint8_t> datagram, std::uint32_t from) override
    {
        std::lock_guard lock(fLock);
        fSizes << static_cast<int>(datagram.size());
        fFrom = from;
    }
    QList<int> sizes() const
    {
        std::lock_guard lock(fLock);
        return fSizes;
    }
    std::uint32_t from() const
    {
        std::lock_guard lock(fLock);
        return fFrom;
    }

private:
    mutable std::mutex fLock;
    QList<int> fSizes;
    std::uint32_t fFrom = 0;
};

QByteArray artnetPacket(std::uint16_t opCode, int size)
{
    QByteArray p(size, '\0');
    p.replace(0, 8, QByteArray("Art-Net\0", 8));
    p[8] = static_cast<char>(opCode & 0xFF);
    p[9] = static_cast<char>(opCode >> 8);
    return p;
}

void sendTo(int fd, std::uint32_t address, std::uint16_t port, const QByteArray& datagram)
{
    const sockaddr_in to = socketAddress(address, port);
    ::sendto(fd, datagram.constData(), static_cast<std::size_t>(datagram.size()), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
} // namespace

void TestArtnetDiscovery::aLocalReceiverKeepsItsUnicast_data()
{
    QTest::addColumn<bool>("ipv6");
    QTest::addColumn<bool>("listeningFirst");
    QTest::newRow("an IPv4 listener there before the search") << false << true;
    QTest::newRow("an IPv4 listener that comes during the search") << false << false;
    QTest::newRow("an IPv6 listener there before the search") << true << true;
    QTest::newRow("an IPv6 listener that comes during the search") << true << false;
}

void TestArtnetDiscovery::aLocalReceiverKeepsItsUnicast()
{
    QFETCH(bool, ipv6);
    QFETCH(bool, listeningFirst);

    // A visualiser on this machine that another controller sends ArtDmx to, at this machine's address and at
    // loopback, while the operator looks for nodes here.
    int listener = listeningFirst ? sharedListener(ipv6) : -1;
    TArtnetPort port;
    TArtnetDiscovery discovery(port);
    start(discovery);
    if (!listeningFirst)
        listener = sharedListener(ipv6);

    const int controller = boundSocket(kLoopback, 0);
    constexpr int kFrames = 20;
    for (int i = 0; i < kFrames; ++i) {
        sendTo(controller, kOwnAddress, artnet::kPort, artnetPacket(artnet::kOpDmx, 530));
        sendTo(controller, kLoopback, artnet::kPort, artnetPacket(artnet::kOpDmx, 530));
    }
    int received = 0;
    QTRY_VERIFY_WITH_TIMEOUT((received += artDmxWaiting(listener)) >= 2 * kFrames, kTimeoutMs);
    QCOMPARE(received, 2 * kFrames);
    QVERIFY(discovery.Active());
    discovery.Stop();
    ::close(controller);
    ::close(listener);
}

void TestArtnetDiscovery::thePortHandsEachOpCodeToItsSubscribers()
{
    TArtnetPort port;
    port.SetPort(kListenPort);
    Counter replies;
    Counter dmx;
    QString error;
    QVERIFY2(port.Subscribe(artnet::kOpPollReply, &replies, &error), qPrintable(error));
    QVERIFY2(port.Subscribe(artnet::kOpDmx, &dmx, &error), qPrintable(error));

    const int sender = boundSocket(kNodeA, 0);
    sendTo(sender, kLoopback, kListenPort, artnetPacket(artnet::kOpDmx, 530));
    sendTo(sender, kLoopback, kListenPort, artnetPacket(artnet::kOpPollReply, 239));
    sendTo(sender, kLoopback, kListenPort, QByteArray("Art-Net\0\x00", 9)); // too short for an OpCode
    QByteArray foreign = artnetPacket(artnet::kOpDmx, 530);
    foreign[0] = 'X';
    sendTo(sender, kLoopback, kListenPort, foreign);
    sendTo(sender, kLoopback, kListenPort, artnetPacket(artnet::kOpDmx, 20));
    // Longer than any node sends: cut to what the port reads.
    sendTo(sender, kLoopback, kListenPort, artnetPacket(artnet::kOpPollReply, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(replies.sizes().size(), 2, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(dmx.sizes().size(), 2, kTimeoutMs);
    QCOMPARE(dmx.sizes(), (QList<int>{530, 20}));
    QCOMPARE(replies.sizes(), (QList<int>{239, static_cast<int>(TArtnetPort::kMaxDatagram)}));
    QCOMPARE(dmx.from(), kNodeA);

    // One subscriber leaving keeps the port for the other; it closes with the last.
    port.Unsubscribe(&dmx);
    sendTo(sender, kLoopback, kListenPort, artnetPacket(artnet::kOpDmx, 18));
    sendTo(sender, kLoopback, kListenPort, artnetPacket(artnet::kOpPollReply, 239));
    QTRY_COMPARE_WITH_TIMEOUT(replies.sizes().size(), 3, kTimeoutMs);
    QCOMPARE(dmx.sizes().size(), 2);
    port.Unsubscribe(&replies);
    // Closed: a socket that shares the port with no one can have it.
    ::close(boundSocket(INADDR_ANY, kListenPort));
    ::close(sender);
}

void TestArtnetDiscovery::pollsAskWhatTheirTargetNeeds_data()
{
    QTest::addColumn<uint>("target");
    QTest::addColumn<bool>("targeted");
    QTest::addColumn<QByteArray>("poll");

    const QByteArray header = QByteArray("Art-Net\0", 8) + QByteArray::fromHex("0020"
                                                                               "000e");
    QTest::newRow("a network's broadcast asks every node, in the classic form")
        << uint(kBroadcast) << false << header + QByteArray::fromHex("0000");
    QTest::newRow("a node typed in is asked about the Port-Addresses sent") << uint(kLoopback) << true
                                                                            << header + QByteArray::fromHex("2000"
                                                                                                            "0123"
                                                                                                            "0110"
                                                                                                            "0000"
                                                                                                            "00ff");
}

void TestArtnetDiscovery::pollsAskWhatTheirTargetNeeds()
{
    QFETCH(uint, target);
    QFETCH(bool, targeted);
    QFETCH(QByteArray, poll);

    NodeRig rig;
    TArtnetPort port;
    port.SetPort(kListenPort);
    TArtnetDiscovery discovery(port);
    discovery.SetTargetedRange(targeted, 0x0110, 0x0123);
    start(discovery, target);
    QTRY_VERIFY_WITH_TIMEOUT(rig.Polls() >= 2, kTimeoutMs);
    QCOMPARE(rig.LastPoll().toHex(), poll.toHex());
}

void TestArtnetDiscovery::pollsAreAnswered_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QByteArray>("poll");
    QTest::addColumn<bool>("answered");

    const QByteArray classic = QByteArray("Art-Net\0", 8) + QByteArray::fromHex("0020"
                                                                                "000e"
                                                                                "00"
                                                                                "00");
    const QByteArray art4 = classic + QByteArray::fromHex("0020"
                                                          "0010"
                                                          "0000"
                                                          "00ff");
    QByteArray targeted = art4;
    targeted[12] = 0x20;
    QTest::newRow("Art-Net output answers a 14-byte poll") << "artnet" << classic << true;
    QTest::newRow("Art-Net output answers a 22-byte poll") << "artnet" << art4 << true;
    QTest::newRow("a targeted poll finds no port of ours in its range") << "artnet" << targeted << false;
    QTest::newRow("a search for nodes answers too") << "discovery" << classic << true;
    QTest::newRow("E1.31 output leaves Art-Net polls alone") << "e131" << classic << false;
}

void TestArtnetDiscovery::pollsAreAnswered()
{
    QFETCH(QString, running);
    QFETCH(QByteArray, poll);
    QFETCH(bool, answered);

    // Another controller polls from 127.0.0.9 and takes answers on its own port; this program's Art-Net port is
    // kListenPort, and its frames go to a node elsewhere.
    constexpr std::uint32_t kPoller = 0x7F000009u;
    constexpr std::uint16_t kPollerPort = kListenPort + 1;
    const int poller = boundSocket(kPoller, kPollerPort);
    Tdm dm{nullptr};
    TSettings& s = dm.Settings();
    s.LoadDefaults();
    s.FrameRepeatEnabled = false;
    s.SetConnectionType(running == u"e131" ? TConnectionType::ctE131 : TConnectionType::ctArtnet);
    s.ArtnetAddress = QStringLiteral("127.0.0.2");
    s.E131Multicast = false;
    s.E131Address = QStringLiteral("127.0.0.2");
    s.E131Port = kPollerPort;
    dm.ArtnetPort().SetPort(kListenPort);
    dm.SetArtnetPort(kPollerPort);
    if (running == u"discovery") {
        dm.ArtnetDiscovery().SetTarget(kNodeA, kPollerPort);
        QString error;
        QVERIFY2(dm.ArtnetDiscovery().Start(&error), qPrintable(error));
    } else {
        QVERIFY(dm.OutputOn());
    }

    sendTo(poller, kLoopback, kListenPort, poll);
    char buffer[1024];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t size = -1;
    // The port's thread answers; a poll left unanswered is waited for a while.
    QDeadlineTimer deadline(answered ? kTimeoutMs : 300);
    while (size < 0 && !deadline.hasExpired()) {
        size = ::recvfrom(poller, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 0)
            QTest::qWait(5);
    }
    ::close(poller);
    if (!answered) {
        QCOMPARE(size, ssize_t{-1});
        QCOMPARE(dm.ArtnetResponder().Replies(), 0u);
        return;
    }
    const QByteArray reply(buffer, size);
    QCOMPARE(reply.size(), 239);
    QCOMPARE(ntohs(from.sin_port), kListenPort); // from this program's Art-Net port
    TArtnetNodeReply read;
    QVERIFY(parseArtPollReply(reinterpret_cast<const std::uint8_t*>(buffer), reply.size(), kLoopback, &read));
    QCOMPARE(read.ShortName, QStringLiteral("Orvel_Tester"));
    QVERIFY(read.Outputs.empty());
    QCOMPARE(static_cast<std::uint8_t>(reply.at(200)), std::uint8_t{0x01}); // a controller
    // Its own address toward the poller, on loopback, in the IP and the bind IP alike.
    QCOMPARE(static_cast<std::uint8_t>(reply.at(10)), std::uint8_t{127});
    QCOMPARE(reply.mid(207, 4), reply.mid(10, 4));
    QCOMPARE(dm.ArtnetResponder().Replies(), 1u);

    // Once output is off and no search runs, polls go unanswered.
    dm.OutputOff();
    dm.ArtnetDiscovery().Stop();
    QVERIFY(!dm.ArtnetResponder().Active());
}

QTEST_GUILESS_MAIN(TestArtnetDiscovery)
#include "test_artnet_discovery.moc"
