/*
 * Checks that E1.31 output from Tdm reaches the right multicast groups, using a GroupReceiver that
 * joins the expected groups on loopback and reads each datagram's destination address from
 * IP_PKTINFO. Each test points the settings at the receiver's port, rebuilds the output universes,
 * turns output on, sends one frame and waits until it is sent. It then reads the datagrams in
 * arrival order and compares each one's group and packet fields, so the tests depend on that
 * order. A skip in initTestCase skips every test when not run in a loopback-only namespace.
 */
#include "engine/data_module.h"

#include "tests/support/netns.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {
// Destination holds the group in host byte order, and stays 0 when no IP_PKTINFO message came with
// the datagram.
struct Received {
    QByteArray Data;
    std::uint32_t Destination = 0;
};

// A receiver on every address of one port that has joined the given multicast groups on loopback and
// reports the group each datagram was sent to.
class GroupReceiver {
public:
    explicit GroupReceiver(const QList<std::uint32_t>& groups)
    {
        fFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fFd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // Port 0 lets the kernel pick a free port, which getsockname reads back into fPort.
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(fFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fFd, reinterpret_cast<sockaddr*>(&addr), &len);
        fPort = ntohs(addr.sin_port);
        for (std::uint32_t group : groups) {
            ip_mreq request{};
            request.imr_multiaddr.s_addr = htonl(group);
            request.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
            // Once any join fails, fJoined stays false; with an empty group list it stays true.
            fJoined = fJoined && ::setsockopt(fFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
        }
    }
    ~GroupReceiver() { ::close(fFd); }

    bool joined() const { return fFd >= 0 && fJoined; }
    std::uint16_t port() const { return fPort; }

    // Waits up to timeoutMs for one datagram; gives nullopt on timeout, poll error or recvmsg
    // failure. At most 2048 bytes are read, and Data is cut to the length received.
    std::optional<Received> receive(int timeoutMs = 2000)
    {
        pollfd pfd{fFd, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0)
            return std::nullopt;
        Received received;
        received.Data.resize(2048);
        iovec io{received.Data.data(), static_cast<size_t>(received.Data.size())};
        alignas(cmsghdr) char control[256];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fFd, &message, 0);
        if (n < 0)
            return std::nullopt;
        received.Data.truncate(n);
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                received.Destination = ntohl(info.ipi_addr.s_addr);
            }
        }
        return received;
    }

private:
    int fFd = -1;
    std::uint16_t fPort = 0;
    bool fJoined = true;
};

// Byte offsets into an E1.31 data packet: the framing options byte, then the two-byte big-endian
// universe number.
constexpr qsizetype kE131Options = 112;
constexpr qsizetype kE131Universe = 113;
} // namespace

class TestMulticast : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void universesGoToTheirGroups();
    void synchronizationDiscoveryAndEndGoToTheirGroups();
};

void TestMulticast::initTestCase()
{
    if (!inLoopbackOnlyNamespace())
        QSKIP("multicast is tested only inside a network namespace of our own (tests/run_in_netns.sh)");
}

void TestMulticast::universesGoToTheirGroups()
{
    // Universe 1 is 239.255.0.1, universe 300 is 239.255.1.44, universe 63999 is 239.255.249.255.
    const QList<std::uint32_t> groups = {0xEFFF0001u, 0xEFFF012Cu, 0xEFFFF9FFu};
    GroupReceiver receiver(groups);
    QVERIFY(receiver.joined());

    Tdm dm{nullptr};
    TSettings& s = dm.Settings();
    s.LoadDefaults();
    // The checks below read exactly one datagram per universe per frame.
    s.FrameRepeatEnabled = false;
    s.E131Port = receiver.port();
    s.E131Universes.AdvancedMode = true;
    const std::uint16_t numbers[] = {1, 300, 63999};
    for (int i = 0; i < 3; ++i) {
        // In advanced mode the first three items are given the numbers 1, 300 and 63999 and all
        // are selected.
        s.E131Universes.Items(i).SetNo(numbers[i]);
        s.E131Universes.Items(i).Selected = true;
    }
    dm.RebuildOutputUniverses();
    QVERIFY(dm.OutputOn());
    dm.UpdateFrame();
    dm.SendFrame().WaitIdle();

    for (int i = 0; i < 3; ++i) {
        const auto received = receiver.receive();
        QVERIFY2(received, "a multicast datagram did not arrive");
        QCOMPARE(received->Destination, groups[i]);
        // The universe is read big-endian, so bytes 0x01 0x2C give 300.
        const auto universe =
            static_cast<std::uint16_t>(static_cast<std::uint8_t>(received->Data.at(kE131Universe)) << 8 |
                                       static_cast<std::uint8_t>(received->Data.at(kE131Universe + 1)));
        QCOMPARE(universe, numbers[i]);
    }
    dm.OutputOff();
}

void TestMulticast::synchronizationDiscoveryAndEndGoToTheirGroups()
{
    // Universe 1, synchronization universe 7962 (239.255.31.26) and the discovery universe 64214
    // (239.255.250.214).
    const QList<std::uint32_t> groups = {0xEFFF0001u, 0xEFFF1F1Au, 0xEFFFFAD6u};
    GroupReceiver receiver(groups);
    QVERIFY(receiver.joined());

    Tdm dm{nullptr};
    TSettings& s = dm.Settings();
    s.LoadDefaults();
    s.FrameRepeatEnabled = false;
    s.E131Port = receiver.port();
    // Sync to universe 7962 adds a synchronization packet to that universe's group after the data
    // packet.
    s.E131Sync = true;
    s.E131SyncUniverse = 7962;
    dm.RebuildOutputUniverses();
    QVERIFY(dm.OutputOn());
    dm.UpdateFrame();
    dm.SendFrame().WaitIdle();
    // The listing of the universes goes out as output goes on, ahead of the first frame.
    const auto listing = receiver.receive();
    QVERIFY2(listing, "no universe discovery listing arrived");
    QCOMPARE(listing->Destination, groups[2]);
    const auto data = receiver.receive();
    QVERIFY(data);
    QCOMPARE(data->Destination, groups[0]);
    const auto sync = receiver.receive();
    QVERIFY(sync);
    QCOMPARE(sync->Destination, groups[1]);
    // The synchronization packet is 49 bytes long.
    QCOMPARE(sync->Data.size(), 49);

    dm.OutputOff();
    // OutputOff sends three packets to universe 1's group, each with option bit 0x40 set, which
    // E1.31 defines as stream terminated.
    for (int i = 0; i < 3; ++i) {
        const auto ending = receiver.receive();
        QVERIFY2(ending, "a packet that ends the stream did not arrive");
        QCOMPARE(ending->Destination, groups[0]);
        QCOMPARE(static_cast<std::uint8_t>(ending->Data.at(kE131Options)), std::uint8_t{0x40});
    }
}

QTEST_GUILESS_MAIN(TestMulticast)
#include "test_multicast.moc"
