// Our output as an independent receiver takes it: OLA's daemon, in a network namespace of its own linked to the
// test's by a veth pair (tests/run_in_netns_peer.sh), with its E1.31 and Art-Net plugins listening on the link as a
// node on the lighting network would. OLA's recorder reads back the levels OLA holds. Skipped, saying why, where OLA
// is not installed or the namespaces are missing.
#include "engine/data_module.h"
#include "tests/support/ola_peer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <map>
#include <optional>

namespace {
// The peer's address on the link.
constexpr std::uint32_t kPeerAddress = 0x0A030002u;
// OLA universes: E1.31 universes 1 to 3 come in on OLA universes 1 to 3; Art-Net Port-Addresses 1 to 3 on OLA
// universes 17 to 19 (OLA's Art-Net port takes the universe number modulo 16).
constexpr int kArtnetUniverseBase = 16;

struct Engine {
    Engine()
    {
        TSettings& s = dm.Settings();
        s.LoadDefaults();
        // Receivers drop a source that falls silent; the idle repeat keeps the levels coming, as an operator has it.
        s.FrameRepeatEnabled = true;
        s.SetFrameRepeatDelay(100);
        s.E131GUID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        s.E131Multicast = false;
        s.E131Address = QStringLiteral("10.3.0.2");
        s.E131Interface = QStringLiteral("m0");
        s.E131Universes.SetBasicStart(1);
        s.E131Universes.SetBasicEnd(3);
        s.ArtnetAddress = QStringLiteral("10.3.0.2");
        s.ArtnetInterface = QStringLiteral("m0");
        s.ArtnetPortStart = 1;
        s.ArtnetPortEnd = 3;
        dm.RebuildOutputUniverses();
    }

    void levels(std::uint8_t first)
    {
        TDMXArray frame{};
        for (std::size_t i = 1; i < frame.size(); ++i)
            frame[i] = static_cast<std::uint8_t>(first + i);
        dm.LiveFrame().SetLevels(frame);
        dm.UpdateFrame();
    }

    Tdm dm{nullptr};
};
} // namespace

class TestReceiversOla : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void e131UniversesArriveAndOneTakenOutLeavesTheOthers_data();
    void e131UniversesArriveAndOneTakenOutLeavesTheOthers();
    void artnetReachesOlaInEveryMode_data();
    void artnetReachesOlaInEveryMode();

private:
    // The last levels OLA held of each universe while the engine sent new ones for `seconds`, by OLA's recorder.
    std::map<int, QByteArray> record(Engine& engine, const QList<int>& universes, int seconds);

    OlaPeer fOla;
    std::uint8_t fStep = 0;
    int fArtnetDevice = -1;
    int fE131Device = -1;
};

void TestReceiversOla::initTestCase()
{
    if (const QString missing = OlaPeer::missing(
            {QStringLiteral("ola_dev_info"), QStringLiteral("ola_patch"), QStringLiteral("ola_recorder")});
        !missing.isEmpty())
        QSKIP(qPrintable(missing));

    // Both plugins take what comes over the link into OLA; neither sends.
    QString error;
    QVERIFY2(fOla.Start({{QStringLiteral("e131"), "ip = 10.3.0.2\n"
                                                  "input_ports = 3\n"
                                                  "output_ports = 0\n"
                                                  "prepend_hostname = false\n"},
                         {QStringLiteral("artnet"), "ip = 10.3.0.2\n"
                                                    "net = 0\n"
                                                    "subnet = 0\n"
                                                    "output_ports = 0\n"
                                                    "short_name = OLA peer\n"
                                                    "long_name = OLA on the peer namespace\n"}},
                        &error),
             qPrintable(error));
    std::optional<QString> devices;
    for (int attempt = 0; attempt < 100; ++attempt) {
        devices = OlaPeer::run({QStringLiteral("ola_dev_info")});
        if (devices && devices->contains(QStringLiteral("E1.31")) && devices->contains(QStringLiteral("ArtNet")))
            break;
        QTest::qWait(100);
    }
    QVERIFY2(devices, "ola_dev_info failed");
    const QRegularExpression device(QStringLiteral("^Device (\\d+): (\\S+)"), QRegularExpression::MultilineOption);
    for (auto match = device.globalMatch(*devices); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        if (found.captured(2) == u"ArtNet")
            fArtnetDevice = found.captured(1).toInt();
        else if (found.captured(2) == u"E1.31")
            fE131Device = found.captured(1).toInt();
    }
    QVERIFY2(fArtnetDevice > 0 && fE131Device > 0, qPrintable(*devices));
    const auto patch = [](int device, int port, int universe) {
        return OlaPeer::run({QStringLiteral("ola_patch"), QStringLiteral("-d"), QString::number(device),
                             QStringLiteral("-p"), QString::number(port), QStringLiteral("-i"), QStringLiteral("-u"),
                             QString::number(universe)})
            .has_value();
    };
    for (int port = 0; port < 3; ++port) {
        QVERIFY(patch(fE131Device, port, port + 1));
        QVERIFY(patch(fArtnetDevice, port, kArtnetUniverseBase + port + 1));
    }
}

void TestReceiversOla::cleanupTestCase()
{
    fOla.Stop();
    // What OLA made of it all, for whoever reads the run.
    qInfo().noquote() << "olad said:\n" << fOla.Log();
}

std::map<int, QByteArray> TestReceiversOla::record(Engine& engine, const QList<int>& universes, int seconds)
{
    const QString show = QDir(fOla.Folder()).filePath(QStringLiteral("show.txt"));
    QFile::remove(show);
    QStringList list;
    for (const int universe : universes)
        list << QString::number(universe);
    QProcess recorder;
    recorder.start(QStringLiteral("nsenter"),
                   OlaPeer::inPeer({QStringLiteral("ola_recorder"), QStringLiteral("-r"), show, QStringLiteral("-u"),
                                    list.join(u','), QStringLiteral("--duration"), QString::number(seconds)}));
    // The idle repeat sends the levels again and again while it records: the event loop runs meanwhile.
    engine.levels(fStep += 0x20);
    QDeadlineTimer running(seconds * 1000 + 10000);
    while (recorder.state() != QProcess::NotRunning && !running.hasExpired())
        QTest::qWait(50);
    if (recorder.state() != QProcess::NotRunning) {
        recorder.kill();
        recorder.waitForFinished();
    }
    std::map<int, QByteArray> held;
    QFile file(show);
    if (!file.open(QIODevice::ReadOnly))
        return held;
    // Each update: the universe, a space, and its levels separated by commas; delays on lines of their own.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        QByteArray levels;
        for (const QByteArray& level : fields[1].split(','))
            levels.append(static_cast<char>(level.toInt()));
        held[fields[0].toInt()] = levels;
    }
    return held;
}

void TestReceiversOla::e131UniversesArriveAndOneTakenOutLeavesTheOthers_data()
{
    QTest::addColumn<bool>("multicast");
    QTest::newRow("unicast") << false;
    QTest::newRow("multicast") << true;
}

void TestReceiversOla::e131UniversesArriveAndOneTakenOutLeavesTheOthers()
{
    QFETCH(bool, multicast);

    Engine engine;
    engine.dm.Settings().SetConnectionType(TConnectionType::ctE131);
    engine.dm.Settings().E131Multicast = multicast;
    engine.dm.Settings().E131Sync = true;
    engine.dm.ApplySettings();
    QVERIFY(engine.dm.OutputOn());
    std::map<int, QByteArray> held = record(engine, {1, 2, 3}, 2);
    for (const int universe : {1, 2, 3}) {
        QVERIFY2(held.count(universe) != 0, qPrintable(QStringLiteral("universe %1 never arrived").arg(universe)));
        QCOMPARE(held[universe].size(), kDMXSlots);
    }

    // Universe 2 taken out while the others run on: OLA goes on taking theirs, each stream numbered on its own.
    engine.dm.SetUniverseSelected(2, false);
    held = record(engine, {1, 3}, 2);
    const TDMXArray last = engine.dm.LiveFrame().TakeFrame(0);
    const QByteArray sent(reinterpret_cast<const char*>(last.data() + 1), kDMXSlots);
    for (const int universe : {1, 3}) {
        QVERIFY2(held.count(universe) != 0,
                 qPrintable(QStringLiteral("universe %1 stopped after universe 2 was taken out").arg(universe)));
        QCOMPARE(held[universe], sent);
    }
    engine.dm.OutputOff();
    engine.dm.SendFrame().WaitIdle();
}

void TestReceiversOla::artnetReachesOlaInEveryMode_data()
{
    QTest::addColumn<int>("destination");
    QTest::newRow("unicast to OLA's node") << int(TArtnetDestination::adUnicast);
    QTest::newRow("broadcast on the link") << int(TArtnetDestination::adBroadcast);
    QTest::newRow("to the nodes that listen: OLA, found by a poll") << int(TArtnetDestination::adListeningNodes);
}

void TestReceiversOla::artnetReachesOlaInEveryMode()
{
    QFETCH(int, destination);

    Engine engine;
    engine.dm.Settings().SetConnectionType(TConnectionType::ctArtnet);
    engine.dm.Settings().ArtnetDestination = static_cast<TArtnetDestination>(destination);
    engine.dm.Settings().E131Sync = true;
    engine.dm.ApplySettings();
    // Nodes are looked for on the link's network, as the settings window does while Art-Net output is on.
    TArtnetDiscovery& discovery = engine.dm.ArtnetDiscovery();
    discovery.SetTarget(0x0A0300FFu);
    discovery.SetPollInterval(std::chrono::milliseconds(200));
    QString error;
    QVERIFY2(discovery.Start(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(discovery.Nodes().begin(), discovery.Nodes().end(),
                                         [](const TArtnetNode& node) { return node.Address == kPeerAddress; }),
                             20000);
    const auto ola = std::find_if(discovery.Nodes().begin(), discovery.Nodes().end(),
                                  [](const TArtnetNode& node) { return node.Address == kPeerAddress; });
    qInfo().noquote() << "OLA answers as" << ola->ShortName << "/" << ola->LongName << "outputting"
                      << QList<std::uint16_t>(ola->Outputs.begin(), ola->Outputs.end());
    QVERIFY(engine.dm.OutputOn());
    std::map<int, QByteArray> held =
        record(engine, {kArtnetUniverseBase + 1, kArtnetUniverseBase + 2, kArtnetUniverseBase + 3}, 2);
    const TDMXArray last = engine.dm.LiveFrame().TakeFrame(0);
    const QByteArray sent(reinterpret_cast<const char*>(last.data() + 1), kDMXSlots);
    for (const int universe : {kArtnetUniverseBase + 1, kArtnetUniverseBase + 2, kArtnetUniverseBase + 3}) {
        QVERIFY2(held.count(universe) != 0, qPrintable(QStringLiteral("universe %1 never arrived").arg(universe)));
        QCOMPARE(held[universe], sent);
    }
    discovery.Stop();
    engine.dm.OutputOff();
    engine.dm.SendFrame().WaitIdle();
}

QTEST_GUILESS_MAIN(TestReceiversOla)
#include "test_receivers_ola.moc"
