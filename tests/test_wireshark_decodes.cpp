// What an independent dissector makes of every kind of packet the engine sends: Wireshark's (tshark) reads a
// capture of one session of each kind, in the namespace run_in_netns_two_adapters.sh makes, and must find each
// packet whole, without a malformed packet or an expert warning. Skipped, saying why, where tshark is missing.
#include "engine/data_module.h"
#include "tests/support/netns.h"
#include "tests/support/udp_receiver.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace {
constexpr std::uint16_t kOwnPort = 16474;         // this program's Art-Net port
constexpr std::uint16_t kNodePort = 16475;        // where the nodes listen
constexpr std::uint32_t kNode = 0x7F000002u;      // 127.0.0.2
constexpr std::uint32_t kPoller = 0x7F000009u;    // 127.0.0.9, another controller
constexpr std::uint32_t kBroadcast = 0x0A0100FFu; // 10.1.0.255, a0's directed broadcast
constexpr int kTimeoutMs = 30000;

void sendTo(int fd, std::uint32_t address, std::uint16_t port, const QByteArray& datagram)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ::sendto(fd, datagram.constData(), static_cast<std::size_t>(datagram.size()), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// A node that outputs Port-Addresses 1 and 2: polls reach it by a0's broadcast or at its own address, and it
// answers from its own address, where its ArtDmx comes.
class Node {
public:
    Node()
        : fAny(sharedUdpSocket(INADDR_ANY, kNodePort))
        , fOwn(sharedUdpSocket(kNode, kNodePort))
    {
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node()
    {
        ::close(fAny);
        ::close(fOwn);
    }

    void answer()
    {
        for (const int fd : {fAny, fOwn}) {
            char buffer[1024];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t size = 0;
            while ((size = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length)) >=
                   0) {
                length = sizeof from;
                if (size < 10 || QByteArray(buffer, 10) != QByteArray("Art-Net\0\x00\x20", 10))
                    continue;
                QByteArray reply(239, '\0');
                reply.replace(0, 8, QByteArray("Art-Net\0", 8));
                reply[9] = '\x21';                                   // ArtPollReply
                reply.replace(10, 4, QByteArray("\x7f\0\0\x02", 4)); // its IP
                reply[14] = '\x36';                                  // its port, 6454, low byte first
                reply[15] = '\x19';
                reply.replace(26, 4, "Node");
                reply[173] = 2;      // NumPorts
                reply[174] = '\x80'; // PortTypes: both output DMX
                reply[175] = '\x80';
                reply[190] = 1; // SwOut
                reply[191] = 2;
                reply[211] = 1; // BindIndex
                ::sendto(fOwn, reply.constData(), static_cast<std::size_t>(reply.size()), 0,
                         reinterpret_cast<const sockaddr*>(&from), sizeof from);
            }
        }
    }

private:
    int fAny;
    int fOwn;
};

struct Engine {
    Engine()
    {
        TSettings& s = dm.Settings();
        s.LoadDefaults();
        s.FrameRepeatEnabled = false;
        s.E131GUID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        s.E131Multicast = false;
        s.E131Address = QStringLiteral("127.0.0.2");
        s.E131Universes.SetBasicStart(1);
        s.E131Universes.SetBasicEnd(3);
        s.ArtnetAddress = QStringLiteral("127.0.0.2");
        s.ArtnetInterface = QStringLiteral("a0");
        s.ArtnetPortStart = 1;
        s.ArtnetPortEnd = 2;
        dm.ArtnetPort().SetPort(kOwnPort);
        dm.SetArtnetPort(kNodePort);
        dm.RebuildOutputUniverses();
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            dm.LiveFrame().SetAllSlots(static_cast<std::uint8_t>(i * 40));
            dm.UpdateFrame();
            dm.SendFrame().WaitIdle();
        }
    }

    Tdm dm{nullptr};
};

// tshark's line for each packet: the protocols it found, its summary, any expert messages and their severities,
// and for E1.31 data the universe and sequence number, separated by '|'. E1.31 is found by the ACN dissector's
// heuristic, which is off by default, and its slots shown with the DMX option.
QStringList decode(const QString& capture)
{
    QStringList arguments{QStringLiteral("-n"),
                          QStringLiteral("-r"),
                          capture,
                          QStringLiteral("--enable-heuristic"),
                          QStringLiteral("acn"),
                          QStringLiteral("-o"),
                          QStringLiteral("acn.dmx_enable:TRUE"),
                          QStringLiteral("-Y"),
                          QStringLiteral("udp && !icmp"),
                          QStringLiteral("-T"),
                          QStringLiteral("fields"),
                          QStringLiteral("-E"),
                          QStringLiteral("separator=|")};
    for (const char* field : {"frame.protocols", "_ws.col.Info", "_ws.expert.message", "_ws.expert.severity",
                              "acn.dmx.universe", "acn.dmx.seq_number", "acn.dmx.options"})
        arguments << QStringLiteral("-e") << QString::fromLatin1(field);
    QProcess tshark;
    tshark.start(QStringLiteral("tshark"), arguments);
    if (!tshark.waitForFinished(60000) || tshark.exitCode() != 0)
        return {QStringLiteral("tshark failed: ") + QString::fromLocal8Bit(tshark.readAllStandardError())};
    return QString::fromLocal8Bit(tshark.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}
} // namespace

class TestWiresharkDecodes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyPacketKindIsDecodedWhole();
};

void TestWiresharkDecodes::everyPacketKindIsDecodedWhole()
{
    if (!inTwoAdapterNamespace())
        QSKIP("runs only inside the namespace tests/run_in_netns_two_adapters.sh makes");
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
        QSKIP("tshark is not installed (Debian package tshark)");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString capture = QDir(folder.path()).filePath(QStringLiteral("session.pcapng"));
    QProcess tshark;
    tshark.setProcessChannelMode(QProcess::SeparateChannels);
    tshark.start(QStringLiteral("tshark"),
                 {QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-i"), QStringLiteral("lo"),
                  QStringLiteral("-i"), QStringLiteral("a0"), QStringLiteral("-i"), QStringLiteral("b0"),
                  QStringLiteral("-f"), QStringLiteral("udp"), QStringLiteral("-w"), capture});
    QVERIFY(tshark.waitForStarted());
    QByteArray said;
    QDeadlineTimer started(kTimeoutMs);
    while (!said.contains("Capturing on") && !started.hasExpired() && tshark.state() == QProcess::Running) {
        tshark.waitForReadyRead(100);
        said += tshark.readAllStandardError();
    }
    QVERIFY2(said.contains("Capturing on"), said.constData());
    // It has said so for the first adapter; the others follow at once.
    QTest::qWait(1000);

    {
        // E1.31, unicast and then multicast (by b0): three universes with discovery and synchronization, the
        // second taken out while the others run on.
        Engine engine;
        engine.dm.Settings().SetConnectionType(TConnectionType::ctE131);
        engine.dm.Settings().E131Sync = true;
        for (const bool multicast : {false, true}) {
            engine.dm.Settings().E131Multicast = multicast;
            engine.dm.Settings().E131Universes.SetBasicStart(multicast ? 11 : 1);
            engine.dm.Settings().E131Universes.SetBasicEnd(multicast ? 13 : 3);
            engine.dm.RebuildOutputUniverses();
            QVERIFY(engine.dm.OutputOn());
            engine.frames(3);
            engine.dm.SetUniverseSelected(2, false);
            engine.frames(3);
            engine.dm.OutputOff();
            engine.dm.SendFrame().WaitIdle();
        }

        // Art-Net, synchronized, in each mode: to a node, to a0's network by broadcast, and to the node that listens,
        // which is found by a poll on a0's network. Another controller's poll is answered meanwhile.
        Node node;
        const int poller = sharedUdpSocket(kPoller, 0);
        engine.dm.Settings().SetConnectionType(TConnectionType::ctArtnet);
        for (const TArtnetDestination destination :
             {TArtnetDestination::adUnicast, TArtnetDestination::adBroadcast, TArtnetDestination::adListeningNodes}) {
            engine.dm.Settings().ArtnetDestination = destination;
            engine.dm.ApplySettings();
            QVERIFY(engine.dm.OutputOn());
            engine.frames(2);
            engine.dm.OutputOff();
            engine.dm.SendFrame().WaitIdle();
        }
        QVERIFY(engine.dm.OutputOn());
        // The node typed in is polled in targeted mode, a network in the classic form.
        TArtnetDiscovery& discovery = engine.dm.ArtnetDiscovery();
        discovery.SetTargetedRange(true, 1, 2);
        discovery.SetTarget(kNode, kNodePort);
        QVERIFY(discovery.Start(nullptr));
        discovery.Stop();
        discovery.SetTargetedRange(false);
        discovery.SetTarget(kBroadcast, kNodePort);
        QVERIFY(discovery.Start(nullptr));
        sendTo(poller, 0x7F000001u, kOwnPort, QByteArray("Art-Net\0\x00\x20\x00\x0e\x00\x00", 14));
        QDeadlineTimer answered(kTimeoutMs);
        while ((discovery.Nodes().empty() || engine.dm.ArtnetResponder().Replies() == 0) && !answered.hasExpired()) {
            node.answer();
            QTest::qWait(10);
        }
        QCOMPARE(engine.dm.ArtnetResponder().Replies(), 1u);
        QVERIFY(!discovery.Nodes().empty());
        engine.frames(2);
        discovery.Stop();
        engine.dm.OutputOff();
        engine.dm.SendFrame().WaitIdle();
        ::close(poller);
    }
    // Everything sent has been captured once tshark has written it out.
    QTest::qWait(500);
    tshark.terminate();
    QVERIFY(tshark.waitForFinished(kTimeoutMs));

    const QStringList packets = decode(capture);
    QVERIFY2(!packets.isEmpty() && !packets.front().startsWith(u"tshark failed"), qPrintable(packets.join(u'\n')));
    // Nothing is malformed or worth a warning; notes and chats (a summary's remarks) are fine.
    QStringList faults;
    for (const QString& packet : packets) {
        const QStringList severities = packet.section(u'|', 3, 3).split(u',');
        if (packet.contains(u"_ws.malformed") || packet.contains(QStringLiteral("Malformed")) ||
            severities.contains(QStringLiteral("6291456")) || severities.contains(QStringLiteral("8388608")))
            faults << packet;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    // Every kind is there, as the dissectors name it.
    const QString all = packets.join(u'\n');
    for (const char* kind : {"ArtDMX", "ArtSync", "ArtPoll ", "ArtPollReply"})
        QVERIFY2(all.contains(QString::fromLatin1(kind)), kind);
    // Each E1.31 universe's stream is numbered on its own, whatever the others do: the universe taken out ends
    // with its own numbers, and those that run on go on with theirs without a gap. Equal datagrams to one unicast
    // host leave as one segmented send, which a capture on the sending machine shows as one packet holding them
    // all (the receiver gets them apart); those are left to the multicast universes, each sent on its own.
    std::map<int, QList<int>> sequences;
    for (const QString& packet : packets) {
        const QStringList fields = packet.split(u'|');
        if (fields.size() >= 6 && !fields[4].isEmpty() && !fields[4].contains(u','))
            sequences[fields[4].toInt()] << fields[5].toInt();
    }
    for (const int universe : {11, 12, 13})
        QVERIFY2(sequences[universe].size() >= 6, qPrintable(QStringLiteral("universe %1").arg(universe)));
    for (const auto& [universe, numbers] : sequences) {
        for (qsizetype i = 1; i < numbers.size(); ++i)
            QVERIFY2(numbers[i] == numbers[i - 1] + 1, qPrintable(QStringLiteral("universe %1 jumps from %2 to %3")
                                                                      .arg(universe)
                                                                      .arg(numbers[i - 1])
                                                                      .arg(numbers[i])));
    }
    qInfo().noquote() << "tshark decoded" << packets.size() << "packets";
}

QTEST_GUILESS_MAIN(TestWiresharkDecodes)
#include "test_wireshark_decodes.moc"
