#include "engine/data_module.h"
#include "transport/acn_classes.h"
#include "transport/udp_socket.h"

#include "tests/support/bytes.h"
#include "tests/support/netns.h"

#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

// A frame's datagrams leave together (sendmmsg), and to one unicast host as one segmented send (UDP_SEGMENT); the
// receiver must not be able to tell either from one sendto per datagram, and a datagram the system refuses is
// reported, and left out, as it was one by one. Multicast needs the loopback-only namespace run_in_netns.sh makes.
namespace {
const QString kGuid = QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}");
constexpr int kFrames = 3;
// Where E1.31 synchronizes in the rows that do: past every universe the rows send.
constexpr int kSyncUniverse = 100;

// Bound to every address of a free port, joined to the E1.31 groups of universes 1..count, the synchronization
// universe and the discovery universe on loopback.
class Receiver {
public:
    explicit Receiver(int count)
    {
        fFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        fBound = ::bind(fFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        socklen_t length = sizeof address;
        ::getsockname(fFd, reinterpret_cast<sockaddr*>(&address), &length);
        fPort = ntohs(address.sin_port);
        QList<std::uint16_t> universes{kSyncUniverse, e131::kDiscoveryUniverse};
        for (int n = 1; n <= count; ++n)
            universes.append(static_cast<std::uint16_t>(n));
        for (const std::uint16_t universe : universes) {
            ip_mreqn request{};
            request.imr_multiaddr.s_addr = htonl(e131::multicastGroup(universe));
            request.imr_ifindex = static_cast<int>(interfaceIndex(QStringLiteral("lo")));
            fBound = fBound && ::setsockopt(fFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
        }
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { ::close(fFd); }

    bool ready() const { return fFd >= 0 && fBound; }
    std::uint16_t port() const { return fPort; }

    // Everything that arrives until the line has been quiet for a while.
    QList<QByteArray> receiveAll()
    {
        QList<QByteArray> all;
        for (;;) {
            pollfd entry{fFd, POLLIN, 0};
            if (::poll(&entry, 1, 300) <= 0)
                return all;
            QByteArray datagram(2048, '\0');
            const ssize_t size = ::recv(fFd, datagram.data(), static_cast<std::size_t>(datagram.size()), 0);
            if (size < 0)
                return all;
            datagram.truncate(size);
            all.append(datagram);
        }
    }

private:
    int fFd = -1;
    bool fBound = false;
    std::uint16_t fPort = 0;
};

// The system's own calls, counted; and a sendmmsg that, once armed, sends only the datagrams before the one to
// fail, then fails that one as the system does (the error of a datagram after the first is lost in the partial
// count, so it shows in the next call), then sends as the system does again.
std::atomic<int> gSegmentedCalls{0};
std::atomic<int> gManyCalls{0};
std::atomic<int> gFailAt{-1};
std::atomic<bool> gRefuseSegments{false};

ssize_t countedSendmsg(int fd, const msghdr* message, int flags)
{
    ++gSegmentedCalls;
    if (gRefuseSegments.load()) {
        // What a kernel or device that cannot segment answers.
        errno = EIO;
        return -1;
    }
    return ::sendmsg(fd, message, flags);
}

int failingSendmmsg(int fd, mmsghdr* messages, unsigned count, int flags)
{
    ++gManyCalls;
    const int failAt = gFailAt.load();
    if (failAt < 0)
        return ::sendmmsg(fd, messages, count, flags);
    if (failAt > 0) {
        const auto before = static_cast<unsigned>(failAt);
        if (count <= before)
            return ::sendmmsg(fd, messages, count, flags);
        gFailAt.store(0);
        return ::sendmmsg(fd, messages, before, flags);
    }
    gFailAt.store(-1);
    errno = EPERM;
    return -1;
}

enum class TPath { Each, Many, Segmented };

void usePath(TPath path)
{
    TBatchPaths paths;
    paths.Batch = path != TPath::Each;
    paths.Segment = path == TPath::Segmented;
    paths.SendMany = failingSendmmsg;
    paths.SendSegmented = countedSendmsg;
    setBatchPathsForTests(paths);
}

struct Row {
    TConnectionType Connection = TConnectionType::ctE131;
    bool Multicast = false;
    int Count = 1;
    bool Sync = false;
};

void configure(Tdm& dm, const Row& row, std::uint16_t port)
{
    TSettings& s = dm.Settings();
    s.LoadDefaults();
    s.E131GUID = kGuid;
    s.FrameRepeatEnabled = false;
    s.SetConnectionType(row.Connection);
    s.E131Multicast = row.Multicast;
    s.E131Interface = QStringLiteral("lo");
    s.E131Address = QStringLiteral("127.0.0.1");
    s.DDPAddress = QStringLiteral("127.0.0.1");
    s.ArtnetAddress = QStringLiteral("127.0.0.1");
    s.E131Port = port;
    s.E131Sync = row.Sync;
    s.E131SyncUniverse = kSyncUniverse;
    s.E131Universes.AdvancedMode = false;
    s.E131Universes.SetBasicStart(1);
    s.E131Universes.SetBasicEnd(static_cast<std::uint16_t>(row.Count));
    s.ArtnetPortStart = 1;
    s.ArtnetPortEnd = row.Count;
    s.DDPBlockStart = 1;
    s.DDPBlockEnd = row.Count;
    dm.RebuildOutputUniverses();
    dm.SetDDPPort(port);
    dm.SetArtnetPort(port);
    dm.ApplySettings();
}

// Output on, kFrames frames of changing levels, output off: everything a receiver gets, the announcement and the
// streams' ends included.
QList<QByteArray> session(const Row& row, Receiver& receiver, QString* failure = nullptr)
{
    Tdm dm;
    configure(dm, row, receiver.port());
    QSignalSpy failures(&dm, &Tdm::SendFailed);
    if (!dm.OutputOn())
        return {};
    for (int frame = 0; frame < kFrames; ++frame) {
        TDMXArray levels = rampFrame();
        levels[1] = static_cast<std::uint8_t>(frame);
        dm.LiveFrame().SetLevels(levels);
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
    }
    QCoreApplication::processEvents();
    if (failure && !failures.isEmpty())
        *failure = failures.first().first().toString();
    dm.OutputOff();
    dm.SendFrame().WaitIdle();
    return receiver.receiveAll();
}

void compareDatagrams(const QList<QByteArray>& actual, const QList<QByteArray>& expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i)
        VERIFY_SAME_BYTES(actual[i], expected[i]);
}

// The E1.31 universe a data packet carries; 0 for any other packet.
int universeOf(const QByteArray& packet)
{
    constexpr auto kUniverse = static_cast<qsizetype>(e131::kUniverseOffset);
    constexpr auto kRootVector = static_cast<qsizetype>(e131::kRootVectorOffset);
    if (packet.size() <= kUniverse + 1 || u32At(packet, kRootVector) != e131::kRootVectorData)
        return 0;
    return u16At(packet, kUniverse);
}
} // namespace

class TestBatchedSends : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!inLoopbackOnlyNamespace())
            QSKIP("multicast is sent only inside the loopback-only network namespace of run_in_netns.sh");
    }

    void cleanup()
    {
        setBatchPathsForTests(TBatchPaths{});
        gFailAt.store(-1);
        gRefuseSegments.store(false);
    }

    void everyPathPutsTheSameBytesOnTheLine_data()
    {
        QTest::addColumn<int>("connection");
        QTest::addColumn<bool>("multicast");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("sync");
        // Whether the frame's datagrams can go as one segmented send: equal ones to one unicast host.
        QTest::addColumn<bool>("segmentable");
        const auto e131 = static_cast<int>(TConnectionType::ctE131);
        const auto artnet = static_cast<int>(TConnectionType::ctArtnet);
        const auto ddp = static_cast<int>(TConnectionType::ctDDP);
        for (const int count : {1, 4, 16}) {
            for (const bool sync : {false, true}) {
                const char* const timing = sync ? "synchronized" : "free-running";
                QTest::addRow("E1.31 multicast, %d universes, %s", count, timing)
                    << e131 << true << count << sync << false;
                QTest::addRow("E1.31 unicast, %d universes, %s", count, timing)
                    << e131 << false << count << sync << (count > 1);
                // ArtSync goes only to a network's broadcast, which loopback has not: the rows show it stays away.
                QTest::addRow("Art-Net unicast, %d universes, %s", count, timing)
                    << artnet << false << count << sync << (count > 1);
            }
            const int blocks = std::min(count, ddp::kMaxBlocks);
            QTest::addRow("DDP, %d blocks", blocks) << ddp << false << blocks << false << (blocks > 1);
        }
    }

    void everyPathPutsTheSameBytesOnTheLine()
    {
        QFETCH(int, connection);
        QFETCH(bool, multicast);
        QFETCH(int, count);
        QFETCH(bool, sync);
        QFETCH(bool, segmentable);
        const Row row{static_cast<TConnectionType>(connection), multicast, count, sync};
        Receiver receiver(count);
        QVERIFY(receiver.ready());

        usePath(TPath::Each);
        const QList<QByteArray> each = session(row, receiver);
        QVERIFY(!each.isEmpty());
        QCOMPARE(gManyCalls.load(), 0);
        QCOMPARE(gSegmentedCalls.load(), 0);

        usePath(TPath::Many);
        compareDatagrams(session(row, receiver), each);
        QVERIFY(gManyCalls.exchange(0) >= kFrames);
        QCOMPARE(gSegmentedCalls.load(), 0);

        usePath(TPath::Segmented);
        compareDatagrams(session(row, receiver), each);
        QCOMPARE(gSegmentedCalls.exchange(0), segmentable ? kFrames : 0);
        gManyCalls.store(0);
    }

    void refusedSegmentationFallsBackOnceForTheSession()
    {
        const Row row{TConnectionType::ctE131, false, 8, true};
        Receiver receiver(row.Count);
        QVERIFY(receiver.ready());
        usePath(TPath::Each);
        const QList<QByteArray> each = session(row, receiver);

        usePath(TPath::Segmented);
        gRefuseSegments.store(true);
        QString failure;
        compareDatagrams(session(row, receiver, &failure), each);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Asked once; the socket remembers, and every frame went by sendmmsg.
        QCOMPARE(gSegmentedCalls.exchange(0), 1);
        QVERIFY(gManyCalls.exchange(0) >= kFrames);
    }

    void partialBatchReportsTheDatagramLeftOut_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("failAt");
        QTest::newRow("the first of 4 universes fails: nothing went before it") << 4 << 0;
        QTest::newRow("the second of 4 universes fails after a partial send") << 4 << 1;
        QTest::newRow("the last of 16 universes fails after a partial send") << 16 << 15;
    }

    void partialBatchReportsTheDatagramLeftOut()
    {
        QFETCH(int, count);
        QFETCH(int, failAt);
        const Row row{TConnectionType::ctE131, true, count, false};
        Receiver receiver(count);
        QVERIFY(receiver.ready());
        usePath(TPath::Many);
        // The first frame: the announcement went before, alone.
        Tdm dm;
        configure(dm, row, receiver.port());
        QSignalSpy failures(&dm, &Tdm::SendFailed);
        QVERIFY(dm.OutputOn());
        dm.SendFrame().WaitIdle();
        receiver.receiveAll();
        gFailAt.store(failAt);
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
        QCOMPARE(gFailAt.load(), -1);

        QList<int> universes;
        for (const QByteArray& packet : receiver.receiveAll())
            universes.append(universeOf(packet));
        QList<int> expected;
        for (int n = 1; n <= count; ++n)
            if (n != failAt + 1)
                expected.append(n);
        QCOMPARE(universes, expected);
        // Told as a datagram sent alone would have been, naming where it went.
        const QString group = formatIPv4(e131::multicastGroup(static_cast<std::uint16_t>(failAt + 1)));
        QTRY_COMPARE(failures.count(), 1);
        QCOMPARE(failures.first().first().toString(), QStringLiteral("E1.31 send to %1:%2 failed: %3")
                                                          .arg(group)
                                                          .arg(receiver.port())
                                                          .arg(qt_error_string(EPERM)));
        // The universe left out never reached a receiver, so it has no stream to end; the others are ended.
        dm.OutputOff();
        dm.SendFrame().WaitIdle();
        QList<int> ended;
        for (const QByteArray& packet : receiver.receiveAll())
            if (!ended.contains(universeOf(packet)))
                ended.append(universeOf(packet));
        QCOMPARE(ended, expected);
    }
};

QTEST_GUILESS_MAIN(TestBatchedSends)
#include "test_batched_sends.moc"
