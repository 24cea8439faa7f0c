// An independent E1.31 source: OLA's daemon, sending from a network namespace of its own over a veth link
// (tests/run_in_netns_peer.sh), as a console on the lighting network would. Skipped, saying why, where OLA is not
// installed or the namespaces are missing.
#include "engine/e131_monitor.h"
#include "engine/monitor_conflicts.h"

#include "tests/support/e131_source.h"
#include "tests/support/ola_peer.h"
#include "transport/udp_socket.h"

#include <QTest>

namespace {
// The peer's address on the link.
constexpr std::uint32_t kPeerAddress = 0x0A030002u;
} // namespace

class TestE131MonitorOla : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = OlaPeer::missing(
                {QStringLiteral("ola_dev_info"), QStringLiteral("ola_patch"), QStringLiteral("ola_streaming_client")});
            !missing.isEmpty())
            QSKIP(qPrintable(missing));

        // Only OLA's E1.31 plugin, on the link to us; every other plugin off, so nothing else is probed.
        QString error;
        QVERIFY2(fOla.Start({{QStringLiteral("e131"), "ip = 10.3.0.2\n"
                                                      "input_ports = 0\n"
                                                      "output_ports = 1\n"
                                                      "prepend_hostname = false\n"}},
                            &error),
                 qPrintable(error));
        std::optional<QString> devices;
        for (int attempt = 0; attempt < 100; ++attempt) {
            devices = OlaPeer::run({QStringLiteral("ola_dev_info")});
            if (devices && devices->contains(QStringLiteral("E1.31")))
                break;
            QTest::qWait(100);
        }
        QVERIFY2(devices && devices->contains(QStringLiteral("E1.31")), "olad did not come up with its E1.31 device");
        QVERIFY(OlaPeer::run({QStringLiteral("ola_patch"), QStringLiteral("-d"), QStringLiteral("1"),
                              QStringLiteral("-p"), QStringLiteral("0"), QStringLiteral("-u"), QStringLiteral("1")}));
    }

    void cleanupTestCase() { fOla.Stop(); }

    // OLA's levels arrive by multicast over the link: the monitor lists OLA as a foreign source with its address,
    // merges its levels, and says what our output at OLA's priority, or below it, would meet.
    void listsOlaAsAForeignSource()
    {
        TE131Monitor monitor;
        TE131MonitorConfig config;
        config.Universes = {1};
        config.OwnCID = cidFromUuid(QUuid::createUuid());
        QString error;
        QVERIFY2(monitor.Start(config, &error), qPrintable(error));
        // The streaming client hands olad one frame and leaves at once, which olad may not have taken yet: it is
        // asked again until the frame is heard, as a console repeats its frames.
        const auto heard = [](const TMonitorSnapshot& s) {
            const TMonitorUniverse* u = snapshotUniverse(s, 1);
            return u && !u->Sources.empty() && u->Merge->Levels[3] == 30;
        };
        bool arrived = false;
        for (int attempt = 0; attempt < 20 && !arrived; ++attempt) {
            QVERIFY(OlaPeer::run({QStringLiteral("ola_streaming_client"), QStringLiteral("-u"), QStringLiteral("1"),
                                  QStringLiteral("-d"), QStringLiteral("10,20,30")}));
            arrived = waitForSnapshot(monitor, heard, 500);
        }
        QVERIFY2(arrived, "OLA's levels did not arrive");
        const auto snapshot = monitor.Snapshot();
        const TMonitorUniverse& universe = *snapshotUniverse(*snapshot, 1);
        QCOMPARE(universe.Sources.size(), std::size_t{1});
        const TMonitorSource& ola = universe.Sources.front();
        QVERIFY(!ola.Ours);
        QCOMPARE(ola.From.Address, kPeerAddress);
        QCOMPARE(ola.Priority, std::uint8_t{100});
        QVERIFY(!ola.Name.isEmpty());
        QCOMPARE(universe.Merge->Levels[1], std::uint8_t{10});
        QCOMPARE(universe.Merge->Levels[2], std::uint8_t{20});
        QCOMPARE(snapshot->Malformed, std::uint64_t{0});

        TOwnOutput output;
        output.E131Universes = {1};
        output.E131Priority = 100;
        std::vector<TMonitorConflict> conflicts = findConflicts(output, snapshot->Universes, nullptr);
        QCOMPARE(conflicts.size(), std::size_t{1});
        QCOMPARE(conflicts.front().Kind, TConflictKind::SamePriority);
        output.E131Priority = 90;
        conflicts = findConflicts(output, snapshot->Universes, nullptr);
        QCOMPARE(conflicts.size(), std::size_t{1});
        QCOMPARE(conflictText(conflicts.front()),
                 QStringLiteral("Universe 1: our levels lose to %1 at priority 100 (ours 90) on %2 of our 512 slots")
                     .arg(sourceText(ola))
                     .arg(ola.Slots));
    }

    // Multicast is heard on the adapter chosen: joined on loopback, the monitor hears nothing of what crosses the
    // link; joined on the link's adapter, it hears OLA.
    void hearsMulticastOnlyOnTheChosenAdapter()
    {
        const auto sendLevels = [] {
            return OlaPeer::run({QStringLiteral("ola_streaming_client"), QStringLiteral("-u"), QStringLiteral("1"),
                                 QStringLiteral("-d"), QStringLiteral("40,50")})
                .has_value();
        };
        TE131MonitorConfig config;
        config.Universes = {1};
        config.Interface = interfaceIndex(QStringLiteral("lo"));
        {
            TE131Monitor monitor;
            QVERIFY(monitor.Start(config, nullptr));
            for (int n = 0; n < 3; ++n) {
                QVERIFY(sendLevels());
                QTest::qWait(300);
            }
            QCOMPARE(monitor.Datagrams(), std::uint64_t{0});
        }
        config.Interface = interfaceIndex(QStringLiteral("m0"));
        QVERIFY(config.Interface != 0);
        TE131Monitor monitor;
        QVERIFY(monitor.Start(config, nullptr));
        bool arrived = false;
        for (int attempt = 0; attempt < 20 && !arrived; ++attempt) {
            QVERIFY(sendLevels());
            arrived = waitForSnapshot(
                monitor,
                [](const TMonitorSnapshot& s) {
                    const TMonitorUniverse* u = snapshotUniverse(s, 1);
                    return u && !u->Sources.empty() && u->Merge->Levels[2] == 50;
                },
                500);
        }
        QVERIFY2(arrived, "OLA's levels did not arrive on the link's adapter");
    }

private:
    OlaPeer fOla;
};

QTEST_GUILESS_MAIN(TestE131MonitorOla)
#include "test_e131_monitor_ola.moc"
