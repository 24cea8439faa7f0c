// RDM through an Art-Net node over the program's one Art-Net socket, against a node of the test's own on loopback:
// what goes to the node, byte by byte, what of its answers is taken, and that every wait ends.
#include "engine/artnet_rdm_line.h"
#include "tests/support/udp_receiver.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <future>

namespace {
// The program's address as the test node sees it; the node's answers are sent from a socket bound
// here.
constexpr std::uint32_t kNodeAddress = 0x7F000001u;     // 127.0.0.1
constexpr std::uint32_t kStrangerAddress = 0x7F000002u; // 127.0.0.2: another node, same machine
constexpr std::uint16_t kPortAddress = 0x0123;
constexpr TRdmUid kController{0x7FF0, 0x01020304};
constexpr TRdmUid kWash{0x7A70, 0x00000001};
constexpr TRdmUid kSpot{0x6574, 0x00000002};
constexpr TRdmUid kStrobe{0x4150, 0x00000007};
// Bounds every test-side wait, so a line that hangs fails the test instead of blocking it.
constexpr int kWaitMs = 5000;

// The node's side: it reads what the program sends on one socket and answers from another, at its address.
class TestNode {
public:
    // Both sending sockets are bound to port 0, an ephemeral port; what the program sends arrives
    // at fInbox instead.
    explicit TestNode(std::uint16_t programPort)
        : fProgramPort(programPort)
        , fFd(sharedUdpSocket(kNodeAddress, 0))
        , fStrangerFd(sharedUdpSocket(kStrangerAddress, 0))
    {
    }
    ~TestNode()
    {
        ::close(fFd);
        ::close(fStrangerFd);
    }
    TestNode(const TestNode&) = delete;
    TestNode& operator=(const TestNode&) = delete;

    std::uint16_t port() const { return fInbox.port(); }
    // A timeout gives an empty QByteArray, which the tests treat as nothing sent.
    QByteArray receive()
    {
        const std::optional<QByteArray> datagram = fInbox.receive(kWaitMs);
        return datagram.value_or(QByteArray());
    }
    void answer(std::span<const std::uint8_t> datagram, bool fromStranger = false) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(kNodeAddress);
        to.sin_port = htons(fProgramPort);
        ::sendto(fromStranger ? fStrangerFd : fFd, datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Builds the block into a buffer of the largest size and sends only the bytes the build
    // returned.
    void answerTable(const TArtTodData& block, bool fromStranger = false) const
    {
        std::array<std::uint8_t, artnet::kMaxTodDataPacketSize> bytes{};
        answer(std::span(bytes.data(), buildArtTodData(block, bytes)), fromStranger);
    }
    void answerRdm(std::uint16_t portAddress, const TRdmPacket& packet, bool fromStranger = false) const
    {
        std::array<std::uint8_t, artnet::kMaxRdmPacketSize> bytes{};
        answer(std::span(bytes.data(), buildArtRdm(portAddress, rdmPacketBytes(packet), bytes)), fromStranger);
    }

private:
    std::uint16_t fProgramPort;
    UdpReceiver fInbox;
    int fFd;
    int fStrangerFd;
};

TRdmPacket getDeviceInfo(const TRdmUid& to, std::uint8_t transaction)
{
    TRdmPacket request;
    request.Destination = to;
    request.Source = kController;
    request.Transaction = transaction;
    request.Pid = rdm::kPidDeviceInfo;
    return request;
}

// The answer swaps source and destination, acknowledges, and uses the next command class, as RDM
// pairs a command with its response class (GET 0x20 with GET_RESPONSE 0x21).
TRdmPacket answerTo(const TRdmPacket& request, std::vector<std::uint8_t> data)
{
    TRdmPacket answer = request;
    std::swap(answer.Destination, answer.Source);
    answer.PortIdOrResponseType = rdm::kAck;
    answer.CommandClass = static_cast<std::uint8_t>(request.CommandClass + 1);
    answer.Data = std::move(data);
    return answer;
}

// Port and BindIndex are fixed at 1; the line tells blocks apart by Port-Address and sender.
TArtTodData block(std::uint16_t total, std::uint8_t number, std::vector<TRdmUid> uids,
                  std::uint16_t portAddress = kPortAddress)
{
    TArtTodData data;
    data.Port = 1;
    data.BindIndex = 1;
    data.PortAddress = portAddress;
    data.UidTotal = total;
    data.Block = number;
    data.Uids = std::move(uids);
    return data;
}

QByteArray bytesOf(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The program's port, a node and the line to it, short waits.
struct LineRig {
    LineRig()
    {
        port.SetPort(programPort);
        TArtnetRdmLine::TTarget target;
        target.Node = kNodeAddress;
        target.NodePort = node.port();
        target.PortAddress = kPortAddress;
        target.ControllerUid = kController;
        // ReplyWait and TableWait are well under kWaitMs, so the line gives up before the test
        // stops waiting.
        target.ReplyWait = std::chrono::milliseconds(1000);
        target.TableWait = std::chrono::milliseconds(1500);
        line = std::make_unique<TArtnetRdmLine>(port, target);
        QString error;
        // Without an open port, no test in this file can run, so the process stops.
        if (!line->Open(&error))
            qFatal("the Art-Net port did not open: %s", qPrintable(error));
    }

    // Declared before node, because node is built with this port; members are initialized in
    // declaration order.
    std::uint16_t programPort = closedLoopbackPort();
    TArtnetPort port;
    TestNode node{programPort};
    std::unique_ptr<TArtnetRdmLine> line;
};
} // namespace

class TestArtnetRdmLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFlushGathersEveryBlockOfTheNodesTable();
    void aTableRequestAsksForThePortAlone();
    void aNakedTableIsNoTable();
    void aRequestGoesWithoutItsStartCodeAndItsAnswerComesBackWithIt();
    void answersFromAnotherNodeOrPortAreIgnoredAndCounted();
    void aBroadcastIsNotAwaited();
    void silenceEndsInATimeout();
};

void TestArtnetRdmLine::aFlushGathersEveryBlockOfTheNodesTable()
{
    LineRig rig;
    // TableOfDevices blocks until the table is complete or TableWait runs out, so it runs on
    // another thread while the test plays the node.
    auto table = std::async(std::launch::async, [&] { return rig.line->TableOfDevices(true); });
    const QByteArray control = rig.node.receive();
    // "Art-Net", OpTodControl low byte first, version 14, Net 1, flush, the Port-Address's low byte.
    const QByteArray expected("Art-Net\0\x00\x82\x00\x0e\0\0\0\0\0\0\0\0\0\x01\x01\x23", 24);
    QCOMPARE(control.toHex(' '), expected.toHex(' '));

    rig.node.answerTable(block(1, 0, {kStrobe}, 0x0124)); // another port of the node
    rig.node.answerTable(block(3, 0, {kStrobe}), true);   // another node
    rig.node.answerTable(block(3, 1, {kStrobe}));
    rig.node.answerTable(block(3, 0, {kWash, kSpot}));
    QVERIFY(table.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready);
    const std::optional<std::vector<TRdmUid>> uids = table.get();
    QVERIFY(uids.has_value());
    // Blocks 1 and 0 of the 3-UID table give the UIDs sorted by manufacturer: 0x4150, 0x6574,
    // 0x7A70.
    QVERIFY((*uids == std::vector<TRdmUid>{kStrobe, kSpot, kWash}));
    // QTRY_COMPARE lets the count settle after the line has returned.
    QTRY_COMPARE(rig.line->Ignored(), 2);
}

void TestArtnetRdmLine::aTableRequestAsksForThePortAlone()
{
    LineRig rig;
    auto table = std::async(std::launch::async, [&] { return rig.line->TableOfDevices(false); });
    const QByteArray request = rig.node.receive();
    QCOMPARE(request.size(), qsizetype(artnet::kTodRequestPacketSize));
    QCOMPARE(request.mid(8, 2).toHex(), QByteArray("0080"));
    QCOMPARE(quint8(request.at(artnet::kRdmNetOffset)), quint8(0x01));
    // A TodRequest for a single address: Net 1, one entry, low byte 0x23.
    QCOMPARE(quint8(request.at(artnet::kTodRequestAdCountOffset)), quint8(1));
    QCOMPARE(quint8(request.at(artnet::kTodRequestAddressOffset)), quint8(0x23));
    // A table that never comes completes nothing: the wait ends with no table.
    rig.node.answerTable(block(2, 0, {kWash}));
    QVERIFY(table.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready);
    QVERIFY(!table.get().has_value());
}

void TestArtnetRdmLine::aNakedTableIsNoTable()
{
    LineRig rig;
    auto table = std::async(std::launch::async, [&] { return rig.line->TableOfDevices(true); });
    QVERIFY(!rig.node.receive().isEmpty());
    // A NAK with a total of 0 gives no table at all, not an empty one.
    TArtTodData nak = block(0, 0, {});
    nak.Nak = true;
    rig.node.answerTable(nak);
    QVERIFY(table.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready);
    QVERIFY(!table.get().has_value());
}

void TestArtnetRdmLine::aRequestGoesWithoutItsStartCodeAndItsAnswerComesBackWithIt()
{
    LineRig rig;
    const TRdmPacket request = getDeviceInfo(kWash, 7);
    const std::vector<std::uint8_t> packet = rdmPacketBytes(request);
    auto exchange = std::async(std::launch::async, [&] { return rig.line->Request(packet); });
    const QByteArray sent = rig.node.receive();
    QCOMPARE(sent.mid(8, 2).toHex(), QByteArray("0083"));
    QCOMPARE(quint8(sent.at(artnet::kRdmAddressOffset)), quint8(0x23));
    // What goes out starts at the sub-start code: the packet minus its first byte.
    QCOMPARE(sent.mid(artnet::kRdmPacketOffset).toHex(' '), bytesOf(packet).mid(1).toHex(' '));

    const TRdmPacket reply = answerTo(request, std::vector<std::uint8_t>(rdm::kDeviceInfoSize, 0x11));
    rig.node.answerRdm(kPortAddress, reply);
    QVERIFY(exchange.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready);
    const TRdmExchange got = exchange.get();
    QCOMPARE(got.Status, TRdmExchange::TStatus::esReceived);
    // The reply comes back as full RDM bytes, start code included.
    QCOMPARE(bytesOf(got.Bytes).toHex(' '), bytesOf(rdmPacketBytes(reply)).toHex(' '));
}

void TestArtnetRdmLine::answersFromAnotherNodeOrPortAreIgnoredAndCounted()
{
    LineRig rig;
    const TRdmPacket request = getDeviceInfo(kSpot, 9);
    const std::vector<std::uint8_t> packet = rdmPacketBytes(request);
    auto exchange = std::async(std::launch::async, [&] { return rig.line->Request(packet); });
    QVERIFY(!rig.node.receive().isEmpty());
    const TRdmPacket reply = answerTo(request, std::vector<std::uint8_t>(rdm::kDeviceInfoSize, 0x22));
    rig.node.answerRdm(kPortAddress, answerTo(request, {}), true);
    rig.node.answerRdm(0x0124, answerTo(request, {}));
    const std::array<std::uint8_t, 12> garbage{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x83, 0, 14};
    rig.node.answer(garbage);
    rig.node.answerRdm(kPortAddress, reply);
    QVERIFY(exchange.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready);
    QCOMPARE(bytesOf(exchange.get().Bytes).toHex(' '), bytesOf(rdmPacketBytes(reply)).toHex(' '));
    QCOMPARE(rig.line->Ignored(), 3);
}

void TestArtnetRdmLine::aBroadcastIsNotAwaited()
{
    LineRig rig;
    TRdmPacket identifyOff;
    identifyOff.Destination = TRdmUid::Broadcast();
    identifyOff.Source = kController;
    identifyOff.CommandClass = rdm::kSetCommand;
    identifyOff.Pid = rdm::kPidIdentifyDevice;
    identifyOff.Data = {0};
    // A broadcast gets no reply, so Request returns esBroadcast at once, after sending.
    QCOMPARE(rig.line->Request(rdmPacketBytes(identifyOff)).Status, TRdmExchange::TStatus::esBroadcast);
    QCOMPARE(rig.node.receive().mid(artnet::kRdmPacketOffset).toHex(' '),
             bytesOf(rdmPacketBytes(identifyOff)).mid(1).toHex(' '));
    // Nothing answers the broadcast, so the next wait ends in a timeout.
    QCOMPARE(rig.line->AwaitAnother().Status, TRdmExchange::TStatus::esTimeout);
}

void TestArtnetRdmLine::silenceEndsInATimeout()
{
    LineRig rig;
    // With no answer, Request and AwaitAnother each end after ReplyWait, while Branch reports
    // esFailed instead of a timeout.
    QCOMPARE(rig.line->Request(rdmPacketBytes(getDeviceInfo(kWash, 1))).Status, TRdmExchange::TStatus::esTimeout);
    QCOMPARE(rig.line->AwaitAnother().Status, TRdmExchange::TStatus::esTimeout);
    QCOMPARE(rig.line->Branch(rdmPacketBytes(getDeviceInfo(kWash, 2))).Status, TRdmExchange::TStatus::esFailed);
}

QTEST_GUILESS_MAIN(TestArtnetRdmLine)
#include "test_artnet_rdm_line.moc"
