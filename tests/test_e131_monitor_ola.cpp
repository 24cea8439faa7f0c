// An independent E1.31 source: OLA's daemon, sending from a network namespace of its own over a veth link
// (tests/run_in_netns_peer.sh), as a console on the lighting network would. Skipped, saying why, where OLA is not
// installed or the namespaces are missing.
#include "engine/e131_monitor.h"
#include "engine/monitor_conflicts.h"

#include "tests/support/e131_source.h"
#include "transport/udp_socket.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {
// The peer's address on the link.
constexpr std::uint32_t kPeerAddress = 0x0A030002u;
// Where olad listens for its command-line tools.
constexpr std::uint16_t kOlaRpcPort = 9010;

QString peerNamespace()
{
    return qEnvironmentVariable("ORVEL_PEER_NETNS");
}

// A command run in the peer's namespace: as given, or as an unprivileged user where we are root, since olad
// refuses to run as root.
QStringList inPeer(const QStringList& command)
{
    QStringList arguments{QStringLiteral("--net=") + peerNamespace()};
    if (::geteuid() == 0)
        arguments << QStringLiteral("setpriv") << QStringLiteral("--reuid=nobody") << QStringLiteral("--regid=nogroup")
                  << QStringLiteral("--clear-groups");
    return arguments + command;
}

// Whether the process `pid` has a TCP socket listening on `port` in its network namespace.
bool listening(qint64 pid, std::uint16_t port)
{
    QFile table(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Each line: slot, local address:port in hexadecimal, remote address:port, state (0A: listening), ...
    const QByteArray local = QByteArray(":") + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "0A")
            return true;
    }
    return false;
}

// Runs a command in the peer's namespace to its end; its output, or nothing when it failed.
std::optional<QString> runInPeer(const QStringList& command)
{
    QProcess process;
    process.start(QStringLiteral("nsenter"), inPeer(command));
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}
} // namespace

class TestE131MonitorOla : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (peerNamespace().isEmpty())
            QSKIP("runs only between the two network namespaces of tests/run_in_netns_peer.sh");
        for (const char* tool : {"olad", "ola_dev_info", "ola_patch", "ola_streaming_client", "nsenter", "setpriv"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (Debian packages ola and util-linux)")
                                     .arg(QString::fromLatin1(tool))));

        // Only OLA's E1.31 plugin, on the link to us; every other plugin off, so nothing else is probed.
        QVERIFY(fConfig.isValid());
        QFile::setPermissions(fConfig.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                  QFileDevice::ExeOther);
        for (const char* plugin :
             {"artnet",  "dmx4linux", "dummy",    "espnet",     "ftdidmx",          "gpio",   "karate",   "kinet",
              "milinst", "nanoleaf",  "opendeck", "opendmx",    "openpixelcontrol", "osc",    "pathport", "renard",
              "sandnet", "shownet",   "spi",      "stageprofi", "uartdmx",          "usbdmx", "usbserial"})
            writeConfig(QStringLiteral("ola-%1.conf").arg(QString::fromLatin1(plugin)), "enabled = false\n");
        writeConfig(QStringLiteral("ola-e131.conf"), "enabled = true\n"
                                                     "ip = 10.3.0.2\n"
                                                     "input_ports = 0\n"
                                                     "output_ports = 1\n"
                                                     "prepend_hostname = false\n");

        // Its log goes to a file: a test that dies must leave nothing writing to the test runner's output.
        fOlad.setStandardOutputFile(QDir(fConfig.path()).filePath(QStringLiteral("olad.log")));
        fOlad.setStandardErrorFile(QDir(fConfig.path()).filePath(QStringLiteral("olad.log")), QIODevice::Append);
        fOlad.start(QStringLiteral("nsenter"),
                    inPeer({QStringLiteral("olad"), QStringLiteral("-c"), fConfig.path(), QStringLiteral("--no-http"),
                            QStringLiteral("--no-register-with-dns-sd"), QStringLiteral("-l"), QStringLiteral("2")}));
        QVERIFY(fOlad.waitForStarted());
        // OLA's tools start a daemon of their own when none answers: none is asked anything before ours listens.
        for (int attempt = 0; attempt < 100 && !listening(fOlad.processId(), kOlaRpcPort); ++attempt)
            QTest::qWait(100);
        QVERIFY2(listening(fOlad.processId(), kOlaRpcPort), "olad did not listen for its tools");
        std::optional<QString> devices;
        for (int attempt = 0; attempt < 100; ++attempt) {
            devices = runInPeer({QStringLiteral("ola_dev_info")});
            if (devices && devices->contains(QStringLiteral("E1.31")))
                break;
            QTest::qWait(100);
        }
        QVERIFY2(devices && devices->contains(QStringLiteral("E1.31")), "olad did not come up with its E1.31 device");
        QVERIFY(runInPeer({QStringLiteral("ola_patch"), QStringLiteral("-d"), QStringLiteral("1"), QStringLiteral("-p"),
                           QStringLiteral("0"), QStringLiteral("-u"), QStringLiteral("1")}));
    }

    void cleanupTestCase()
    {
        if (fOlad.state() != QProcess::NotRunning) {
            fOlad.terminate();
            if (!fOlad.waitForFinished(5000))
                fOlad.kill();
            fOlad.waitForFinished();
        }
    }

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
            QVERIFY(runInPeer({QStringLiteral("ola_streaming_client"), QStringLiteral("-u"), QStringLiteral("1"),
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
            return runInPeer({QStringLiteral("ola_streaming_client"), QStringLiteral("-u"), QStringLiteral("1"),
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
    void writeConfig(const QString& name, const char* text)
    {
        QFile file(QDir(fConfig.path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                            QFileDevice::WriteOther);
    }

    QTemporaryDir fConfig;
    QProcess fOlad;
};

QTEST_GUILESS_MAIN(TestE131MonitorOla)
#include "test_e131_monitor_ola.moc"
