// The E1.31 monitor and multicast, inside a network namespace whose only interface is loopback with the E1.31
// groups routed over it (tests/run_in_netns.sh): groups are joined and sent to without anything leaving the
// machine.
#include "engine/data_module.h"
#include "engine/e131_monitor.h"
#include "engine/monitor_conflicts.h"

#include "tests/support/e131_source.h"

#include "tests/support/netns.h"
#include <QFile>

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QUuid kOwn(QStringLiteral("{0a0b0c0d-0000-4000-8000-0000000000a1}"));
const QUuid kDesk(QStringLiteral("{0a0b0c0d-0000-4000-8000-0000000000a2}"));

TE131MonitorConfig config(std::vector<std::uint16_t> universes)
{
    TE131MonitorConfig c;
    c.Port = 0;
    c.Universes = std::move(universes);
    c.OwnCID = cidFromUuid(kOwn);
    return c;
}

// How many memberships of `group` (host order) the namespace's loopback holds, from the kernel's own table.
int loopbackMemberships(std::uint32_t group)
{
    QFile table(QStringLiteral("/proc/net/igmp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // The table writes each group as the hexadecimal of its address in memory order.
    const QByteArray wanted = QByteArray::number(htonl(group), 16).rightJustified(8, '0').toUpper();
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A group line: group, users, timer, reporter.
        if (fields.size() >= 2 && fields[0] == wanted)
            count += fields[1].toInt();
    }
    return count;
}

// A socket of another program that joined `universe`'s group on some other port.
class OtherMember {
public:
    explicit OtherMember(std::uint16_t universe)
    {
        fFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::bind(fFd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        ip_mreqn request{};
        request.imr_multiaddr.s_addr = htonl(e131::multicastGroup(universe));
        fJoined = ::setsockopt(fFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
    }
    ~OtherMember() { ::close(fFd); }
    bool Joined() const { return fJoined; }

private:
    int fFd = -1;
    bool fJoined = false;
};
} // namespace

class TestE131MonitorNetns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!inLoopbackOnlyNamespace())
            QSKIP("multicast is tested only inside a network namespace of our own (tests/run_in_netns.sh)");
    }

    void hearsTheGroupsItWatchesAndNoOthers()
    {
        TE131Monitor monitor;
        QVERIFY(monitor.Start(config({1, 300}), nullptr));
        // Another socket of the machine has joined universe 2: its datagrams reach the machine, but are not ours.
        OtherMember other(2);
        QVERIFY(other.Joined());
        E131TestSource desk(kDesk, "Desk");
        QVERIFY(desk.SendData(e131::multicastGroup(2), monitor.Port(), 2, {9}));
        QVERIFY(desk.SendData(e131::multicastGroup(1), monitor.Port(), 1, {1}));
        QVERIFY(desk.SendData(e131::multicastGroup(300), monitor.Port(), 300, {3}));
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& s) {
            return snapshotUniverse(s, 1) && !snapshotUniverse(s, 1)->Sources.empty() && snapshotUniverse(s, 300) &&
                   !snapshotUniverse(s, 300)->Sources.empty();
        }));
        // Whatever was sent to universe 2 was sent before the last datagram heard, on the same path.
        const auto snapshot = monitor.Snapshot();
        QCOMPARE(snapshot->Datagrams, std::uint64_t{2});
        QVERIFY(!snapshotUniverse(*snapshot, 2));
    }

    void listsDiscoveryAndJoinsNamedSynchronizationUniverses()
    {
        TE131Monitor monitor;
        QVERIFY(monitor.Start(config({1}), nullptr));
        E131TestSource desk(kDesk, "Desk");
        desk.SetSyncAddress(7962);
        QVERIFY(desk.SendDiscovery(e131::multicastGroup(e131::kDiscoveryUniverse), monitor.Port(), {1, 7}));
        QVERIFY(desk.SendData(e131::multicastGroup(1), monitor.Port(), 1, {1}));
        // The source names synchronization universe 7962: the monitor joins its group to see whether it comes.
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& s) {
            return std::find(s.Joined.begin(), s.Joined.end(), 7962) != s.Joined.end();
        }));
        QVERIFY(desk.SendSync(e131::multicastGroup(7962), monitor.Port(), 7962));
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& s) {
            const TMonitorUniverse* u = snapshotUniverse(s, 1);
            return u && !u->Sources.empty() && u->Sources.front().SyncSeen;
        }));
        const auto snapshot = monitor.Snapshot();
        QCOMPARE(snapshotUniverse(*snapshot, 1)->Sources.front().SyncAddress, std::uint16_t{7962});
        QCOMPARE(snapshot->Discovered.size(), std::size_t{1});
        QCOMPARE(snapshot->Discovered.front().Universes, (std::vector<std::uint16_t>{1, 7}));
        QCOMPARE(snapshot->Discovered.front().Name, QStringLiteral("Desk"));
    }

    // What this tester sends itself comes back over loopback: it is listed as ours, with its synchronization and
    // discovery listing, and raises no conflict; a foreign source above it does.
    void knowsOurOwnOutput()
    {
        Tdm dm{nullptr};
        TSettings& s = dm.Settings();
        s.LoadDefaults();
        s.FrameRepeatEnabled = false;
        s.E131GUID = kOwn.toString();
        s.E131Priority = 100;
        s.E131Sync = true;
        s.E131SyncUniverse = 7962;
        s.E131Universes.AdvancedMode = true;
        s.E131Universes.Items(0).SetNo(1);
        s.E131Universes.Items(0).Selected = true;

        dm.ApplySettings();

        TE131Monitor monitor;
        TE131MonitorConfig c = config({1});
        c.OwnCID = dm.FrameConfig()->E131.Source.CID;
        QVERIFY(monitor.Start(c, nullptr));
        s.E131Port = monitor.Port();
        dm.RebuildOutputUniverses();
        QVERIFY(c.OwnCID == cidFromUuid(kOwn));
        QVERIFY(dm.OutputOn());
        dm.SendFrame().RequestAnnouncement();
        dm.UpdateFrame();
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& snap) {
            const TMonitorUniverse* u = snapshotUniverse(snap, 1);
            return u && !u->Sources.empty() &&
                   std::find(snap.Joined.begin(), snap.Joined.end(), 7962) != snap.Joined.end();
        }));
        // Synchronization packets follow every frame: once the group is joined, the next frame's is seen.
        dm.UpdateFrame();
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& snap) {
            const TMonitorUniverse* u = snapshotUniverse(snap, 1);
            return u && !u->Sources.empty() && u->Sources.front().SyncSeen && !snap.Discovered.empty();
        }));
        auto snapshot = monitor.Snapshot();
        const TMonitorSource ours = snapshotUniverse(*snapshot, 1)->Sources.front();
        QVERIFY(ours.Ours);
        QCOMPARE(snapshotUniverse(*snapshot, 1)->Sources.size(), std::size_t{1});
        QVERIFY(snapshot->Discovered.front().Ours);
        TOwnOutput output;
        output.E131Universes = {1};
        output.E131Priority = 100;
        QVERIFY(findConflicts(output, snapshot->Universes, nullptr).empty());

        E131TestSource desk(kDesk, "Desk", 150);
        QVERIFY(desk.SendData(e131::multicastGroup(1), monitor.Port(), 1, std::vector<int>(512, 1)));
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& snap) {
            return snapshotUniverse(snap, 1) && snapshotUniverse(snap, 1)->Sources.size() == 2;
        }));
        snapshot = monitor.Snapshot();
        const std::vector<TMonitorConflict> conflicts = findConflicts(output, snapshot->Universes, nullptr);
        QCOMPARE(conflicts.size(), std::size_t{1});
        const TMonitorSource foreign = snapshotUniverse(*snapshot, 1)->Sources[1];
        QVERIFY(!foreign.Ours);
        // Loopback multicast in the namespace leaves without a source address: the text names what arrived.
        QCOMPARE(
            conflictText(conflicts.front()),
            QStringLiteral("Universe 1: our levels lose to %1 at priority 150 (ours 100)").arg(sourceText(foreign)));
        QVERIFY(sourceText(foreign).startsWith(QStringLiteral("\"Desk\" (")));

        // Output off ends our stream: the monitor sees it terminate.
        dm.OutputOff();
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& snap) {
            for (const TMonitorSource& source : snapshotUniverse(snap, 1)->Sources)
                if (source.Ours)
                    return source.State == TSourceState::Terminated;
            return false;
        }));
    }

    // Stopped, the monitor holds no group any more.
    void leavesItsGroupsWhenStopped()
    {
        const int before = loopbackMemberships(e131::multicastGroup(e131::kDiscoveryUniverse));
        QVERIFY(before >= 0);
        TE131Monitor monitor;
        QVERIFY(monitor.Start(config({4}), nullptr));
        QCOMPARE(loopbackMemberships(e131::multicastGroup(e131::kDiscoveryUniverse)), before + 1);
        QCOMPARE(loopbackMemberships(e131::multicastGroup(4)), 1);
        monitor.Stop();
        QCOMPARE(loopbackMemberships(e131::multicastGroup(e131::kDiscoveryUniverse)), before);
        QCOMPARE(loopbackMemberships(e131::multicastGroup(4)), 0);
    }
};

QTEST_GUILESS_MAIN(TestE131MonitorNetns)
#include "test_e131_monitor_netns.moc"
