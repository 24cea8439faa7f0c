// The E1.31 monitor on loopback: unicast from sources of the test's own, each group joined on loopback only, so
// nothing is sent or announced beyond this machine.
#include "engine/e131_monitor.h"
#include "engine/monitor_conflicts.h"

#include "tests/support/e131_source.h"
#include "tests/support/udp_receiver.h"
#include "transport/udp_socket.h"

#include <QDir>
#include <QSysInfo>
#include <QTest>

#include <atomic>
#include <chrono>

namespace {
// Exercises TE131Monitor over loopback. Each test starts its own monitor on a port the system
// picks, with its groups joined on "lo". Test sources then send E1.31 datagrams by unicast to that
// port. The monitor fills its snapshots on its own schedule, so each check first polls with
// waitForSnapshot until a condition holds, then reads Snapshot(). The checks cover sources and
// their merge, malformed counts, the snapshot rate, timeouts, universe changes, port conflicts,
// releasing threads and descriptors, and discovery listings.
constexpr std::uint32_t kLoopback = 0x7F000001u;
// kOwn becomes OwnCID in loopbackConfig, so whatever a source with this CID sends is marked Ours;
// kDesk and kOther are foreign.
const QUuid kOwn(QStringLiteral("{0a0b0c0d-0000-4000-8000-000000000001}"));
const QUuid kDesk(QStringLiteral("{0a0b0c0d-0000-4000-8000-000000000002}"));
const QUuid kOther(QStringLiteral("{0a0b0c0d-0000-4000-8000-000000000003}"));

// Counts OnMonitorSnapshot calls so a test can bound how often snapshots are published; the
// counter is atomic because it is read by the test while the running monitor may add to it.
class CountingEvents : public TMonitorEvents {
public:
    void OnMonitorSnapshot() override { fCount.fetch_add(1); }
    int Count() const { return fCount.load(); }

private:
    std::atomic<int> fCount{0};
};

TE131MonitorConfig loopbackConfig(std::vector<std::uint16_t> universes)
{
    TE131MonitorConfig config;
    // Port 0 lets the system choose a free port, which the tests read back through Port() before
    // sending.
    config.Port = 0;
    config.Interface = interfaceIndex(QStringLiteral("lo"));
    config.Universes = std::move(universes);
    config.OwnCID = cidFromUuid(kOwn);
    return config;
}

// Counts a directory's entries without "." and "..": given /proc/self/task it counts threads, and
// given /proc/self/fd it counts open descriptors.
int entries(const char* folder)
{
    return static_cast<int>(
        QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}
} // namespace

class TestE131Monitor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsSourcesAndKnowsOurOwn()
    {
        TE131Monitor monitor;
        QString error;
        QVERIFY2(monitor.Start(loopbackConfig({1, 2}), &error), qPrintable(error));
        E131TestSource own(kOwn, "Orvel_Tester", 100);
        E131TestSource desk(kDesk, "Desk", 150);
        // Ours sends 10, 20, 30 at priority 100 on universe 1; the desk sends 40, 5 at priority
        // 150, and also one slot on universe 2.
        QVERIFY(own.SendData(kLoopback, monitor.Port(), 1, {10, 20, 30}));
        QVERIFY(desk.SendData(kLoopback, monitor.Port(), 1, {40, 5}));
        QVERIFY(desk.SendData(kLoopback, monitor.Port(), 2, {7}));

        // The universe 1 wait needs two sources and the universe 2 wait needs one, so all three
        // datagrams have been taken in before anything is checked.
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& s) {
            const TMonitorUniverse* one = snapshotUniverse(s, 1);
            const TMonitorUniverse* two = snapshotUniverse(s, 2);
            return one && two && one->Sources.size() == 2 && two->Sources.size() == 1;
        }));
        const auto snapshot = monitor.Snapshot();
        const TMonitorUniverse& one = *snapshotUniverse(*snapshot, 1);
        QVERIFY(one.Sources[0].Ours);
        QCOMPARE(sourceText(one.Sources[0]), QStringLiteral("this tester"));
        QVERIFY(!one.Sources[1].Ours);
        QCOMPARE(one.Sources[1].Name, QStringLiteral("Desk"));
        QCOMPARE(one.Sources[1].From.Address, kLoopback);
        QCOMPARE(one.Sources[1].Priority, std::uint8_t{150});
        // The desk's priority wins where it sends; our levels show where it does not.
        QCOMPARE(one.Merge->Levels[1], std::uint8_t{40});
        // Slot 2 shows that priority, not level, decides: the desk's 5 beats our 20 because 150 is
        // above 100.
        QCOMPARE(one.Merge->Levels[2], std::uint8_t{5});
        QCOMPARE(one.Merge->Levels[3], std::uint8_t{30});
        // Winner holds an index into Sources; slot 3 only we send, so index 0, our source, wins
        // it.
        QCOMPARE(one.Merge->Winner[3], std::int16_t{0});
        QCOMPARE(snapshot->Malformed, std::uint64_t{0});
        // The discovery universe is listened to beside the watched ones.
        QCOMPARE(snapshot->Joined, (std::vector<std::uint16_t>{1, 2, e131::kDiscoveryUniverse}));
        QVERIFY2(snapshot->JoinProblem.isEmpty(), qPrintable(snapshot->JoinProblem));

        TOwnOutput output;
        output.E131Universes = {1};
        output.E131Priority = 100;
        // Our output at 100 on universe 1 meets the desk at 150, which takes slots 1 and 2: hence
        // one conflict on "2 of our 512 slots".
        const std::vector<TMonitorConflict> conflicts = findConflicts(output, snapshot->Universes, nullptr);
        QCOMPARE(conflicts.size(), std::size_t{1});
        QCOMPARE(conflictText(conflicts.front()),
                 QStringLiteral("Universe 1: our levels lose to \"Desk\" (127.0.0.1) at priority 150 (ours 100) on 2 "
                                "of our 512 slots"));
    }

    void countsWhatItCannotRead()
    {
        TE131Monitor monitor;
        QVERIFY(monitor.Start(loopbackConfig({1}), nullptr));
        E131TestSource desk(kDesk);
        // Plain text and a 2000-byte run of one byte are both counted as datagrams but not read,
        // so three arrive, two are malformed, and only the valid one lists a source.
        QVERIFY(desk.SendRaw(kLoopback, monitor.Port(), QByteArray("not E1.31")));
        QVERIFY(desk.SendRaw(kLoopback, monitor.Port(), QByteArray(2000, '\x10')));
        QVERIFY(desk.SendData(kLoopback, monitor.Port(), 1, {1}));
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& s) { return s.Datagrams == 3; }));
        const auto snapshot = monitor.Snapshot();
        QCOMPARE(snapshot->Malformed, std::uint64_t{2});
        QCOMPARE(snapshotUniverse(*snapshot, 1)->Sources.size(), std::size_t{1});
    }

    void snapshotsAtMostTenTimesASecond()
    {
        CountingEvents events;
        TE131Monitor monitor(&events);
        QVERIFY(monitor.Start(loopbackConfig({1}), nullptr));
        E131TestSource desk(kDesk);
        const auto start = std::chrono::steady_clock::now();
        // Pausing 20 ms every 20 packets gives 15 pauses, at least about 300 ms in all, so the
        // sending spans several snapshot intervals.
        for (int n = 0; n < 300; ++n) {
            desk.SendData(kLoopback, monitor.Port(), 1, {n % 256});
            if (n % 20 == 0)
                QTest::qWait(20);
        }
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& s) { return s.Datagrams == 300; }));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // However fast packets come, a new snapshot comes at most once per interval: a slow machine only makes
        // fewer of them.
        const auto allowed = elapsed / TE131Monitor::kSnapshotInterval + 1;
        QVERIFY2(events.Count() <= allowed,
                 qPrintable(QStringLiteral("%1 snapshots in %2 ms")
                                .arg(events.Count())
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())));
        // Without this lower bound, a monitor that never published would meet the upper bound.
        QVERIFY(events.Count() >= 1);
    }

    void timesOutASilentSourceWithoutTraffic()
    {
        TE131Monitor monitor;
        QVERIFY(monitor.Start(loopbackConfig({1}), nullptr));
        E131TestSource desk(kDesk);
        // After this single datagram nothing more is sent, so reaching TimedOut within the 10000
        // ms wait depends on the monitor's own clock, not on arriving traffic.
        QVERIFY(desk.SendData(kLoopback, monitor.Port(), 1, {1}));
        QVERIFY(waitForSnapshot(
            monitor,
            [](const TMonitorSnapshot& s) {
                const TMonitorUniverse* u = snapshotUniverse(s, 1);
                return u && !u->Sources.empty() && u->Sources.front().State == TSourceState::TimedOut;
            },
            10000));
    }

    void watchesOtherUniversesKeepingWhatItKnows()
    {
        TE131Monitor monitor;
        QVERIFY(monitor.Start(loopbackConfig({1}), nullptr));
        E131TestSource desk(kDesk);
        QVERIFY(desk.SendData(kLoopback, monitor.Port(), 1, {1}));
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& s) { return s.Datagrams == 1; }));
        // Changing universes while running: universe 1 keeps the source it heard but is no longer
        // Watched and loses its merge, while the new universes gain one.
        monitor.SetUniverses({5, 6});
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& s) {
            return s.Joined == std::vector<std::uint16_t>{5, 6, e131::kDiscoveryUniverse};
        }));
        const auto snapshot = monitor.Snapshot();
        const TMonitorUniverse* one = snapshotUniverse(*snapshot, 1);
        QVERIFY(one && one->Sources.size() == 1 && !one->Watched && !one->Merge);
        QVERIFY(snapshotUniverse(*snapshot, 5)->Watched);
        QVERIFY(snapshotUniverse(*snapshot, 5)->Merge);
    }

    void refusesAPortAnotherProgramHolds()
    {
        // Holds a port on loopback first, so starting the monitor on that same port must fail with
        // this message and leave it inactive.
        const UdpReceiver other(0, kLoopback);
        const std::uint16_t port = other.port();

        TE131Monitor monitor;
        TE131MonitorConfig config = loopbackConfig({1});
        config.Port = port;
        QString error;
        QVERIFY(!monitor.Start(config, &error));
        QCOMPARE(error, QStringLiteral("Another program on this computer receives UDP port %1.").arg(port));
        QVERIFY(!monitor.Active());
    }

    // Stopped, the monitor holds no thread, no socket and no other descriptor, and its port is free again.
    void costsNothingWhenStopped()
    {
        if (QSysInfo::kernelType() != u"linux")
            QSKIP("counts the threads and descriptors Linux lists in /proc/self");
        const int threads = entries("/proc/self/task");
        const int descriptors = entries("/proc/self/fd");
        TE131Monitor monitor;
        QVERIFY(monitor.Start(loopbackConfig({1, 2, 3}), nullptr));
        const std::uint16_t port = monitor.Port();
        // Three universes still cost one thread and two descriptors, and Stop must give all of
        // them back.
        QCOMPARE(entries("/proc/self/task"), threads + 1);
        QCOMPARE(entries("/proc/self/fd"), descriptors + 2);
        monitor.Stop();
        QVERIFY(!monitor.Active());
        QCOMPARE(entries("/proc/self/task"), threads);
        QCOMPARE(entries("/proc/self/fd"), descriptors);
        // A second monitor binding the first one's port proves that Stop released it.
        TE131Monitor again;
        TE131MonitorConfig config = loopbackConfig({1});
        config.Port = port;
        QVERIFY(again.Start(config, nullptr));
    }

    void readsDiscoveryListingsByUnicast()
    {
        TE131Monitor monitor;
        QVERIFY(monitor.Start(loopbackConfig({1}), nullptr));
        E131TestSource other(kOther, "Backup desk");
        // The discovery listing is sent unicast straight to the monitor's port; it must show up as
        // one complete entry naming universes 1 to 3.
        QVERIFY(other.SendDiscovery(kLoopback, monitor.Port(), {1, 2, 3}));
        QVERIFY(waitForSnapshot(monitor, [](const TMonitorSnapshot& s) { return s.Discovered.size() == 1; }));
        const TDiscoveredSource listed = monitor.Snapshot()->Discovered.front();
        QCOMPARE(listed.Name, QStringLiteral("Backup desk"));
        QCOMPARE(listed.Universes, (std::vector<std::uint16_t>{1, 2, 3}));
        QVERIFY(listed.Complete);
    }
};

QTEST_GUILESS_MAIN(TestE131Monitor)
#include "test_e131_monitor.moc"
