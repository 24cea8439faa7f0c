// RDM over Art-Net against an independent node: OLA's daemon, in a network namespace of its own linked to the test's
// by a veth pair (tests/run_in_netns_peer.sh), takes Art-Net on the link into a universe whose devices are its Dummy
// plugin's RDM responders. The line the engine opens for the RDM window finds them, reads them, sets a start address
// and reads it back, is refused an address out of range, and switches identify on and off. Skipped, saying why,
// where OLA is not installed or the namespaces are missing.
#include "engine/data_module.h"
#include "engine/rdm_responders.h"
#include "tests/support/ola_peer.h"
#include "transport/rdm_controller.h"
#include "transport/rdm_transport.h"

#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace {
// The peer's address on the link.
constexpr std::uint32_t kPeerAddress = 0x0A030002u;
// OLA's Art-Net port takes the universe it is patched to modulo 16: Port-Address 1 on Net 0, Sub-Net 0.
constexpr std::uint16_t kPortAddress = 1;
constexpr int kUniverse = 1;

std::optional<int> deviceNumber(const QString& devices, const QString& name)
{
    const QRegularExpression device(QStringLiteral("^Device (\\d+): (.+)$"), QRegularExpression::MultilineOption);
    for (auto match = device.globalMatch(devices); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        if (found.captured(2).trimmed() == name)
            return found.captured(1).toInt();
    }
    return std::nullopt;
}

bool patch(int device, bool input)
{
    QStringList command{QStringLiteral("ola_patch"), QStringLiteral("-d"), QString::number(device),
                        QStringLiteral("-p"),        QStringLiteral("0"),  QStringLiteral("-u"),
                        QString::number(kUniverse)};
    if (input)
        command << QStringLiteral("-i");
    return OlaPeer::run(command).has_value();
}
} // namespace

class TestRdmOla : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void discoverReadSetIdentify();

private:
    OlaPeer fOla;
};

void TestRdmOla::initTestCase()
{
    if (const QString missing = OlaPeer::missing({QStringLiteral("ola_dev_info"), QStringLiteral("ola_patch")});
        !missing.isEmpty())
        QSKIP(qPrintable(missing));

    // Art-Net in from the link on port 0; the Dummy plugin's responders behind it.
    QString error;
    QVERIFY2(fOla.Start({{QStringLiteral("artnet"), "ip = 10.3.0.2\n"
                                                    "net = 0\n"
                                                    "subnet = 0\n"
                                                    "output_ports = 0\n"
                                                    "short_name = OLA RDM peer\n"
                                                    "long_name = OLA with dummy responders\n"},
                         {QStringLiteral("dummy"), QByteArray()}},
                        &error),
             qPrintable(error));
    std::optional<QString> devices;
    for (int attempt = 0; attempt < 100; ++attempt) {
        devices = OlaPeer::run({QStringLiteral("ola_dev_info")});
        if (devices && deviceNumber(*devices, QStringLiteral("ArtNet [10.3.0.2]")) &&
            deviceNumber(*devices, QStringLiteral("Dummy Device")))
            break;
        QTest::qWait(100);
    }
    QVERIFY2(devices, "ola_dev_info failed");
    const std::optional<int> artnet = deviceNumber(*devices, QStringLiteral("ArtNet [10.3.0.2]"));
    const std::optional<int> dummy = deviceNumber(*devices, QStringLiteral("Dummy Device"));
    QVERIFY2(artnet && dummy, qPrintable(*devices));
    QVERIFY(patch(*artnet, true));
    QVERIFY(patch(*dummy, false));
}

void TestRdmOla::cleanupTestCase()
{
    fOla.Stop();
    qInfo().noquote() << "olad said:\n" << fOla.Log();
}

void TestRdmOla::discoverReadSetIdentify()
{
    Tdm dm{nullptr};
    TSettings& settings = dm.Settings();
    settings.LoadDefaults();
    settings.E131GUID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    settings.SetConnectionType(TConnectionType::ctArtnet);
    settings.ArtnetDestination = TArtnetDestination::adUnicast;
    settings.ArtnetAddress = QStringLiteral("10.3.0.2");
    settings.ArtnetInterface = QStringLiteral("m0");
    dm.ApplySettings();

    const std::vector<TRdmNodeOffer> nodes = dm.RdmNodes();
    QCOMPARE(nodes.size(), std::size_t{1});
    QCOMPARE(nodes.front().Address, kPeerAddress);
    QString line;
    QString reason;
    std::unique_ptr<TRdmTransport> transport = dm.OpenRdmLine({kPeerAddress, kPortAddress}, &line, &reason);
    QVERIFY2(transport, qPrintable(reason));
    QCOMPARE(line, QStringLiteral("Art-Net node 10.3.0.2, Port-Address 1"));
    TRdmController controller(*transport);

    // OLA learns its table while it comes up: ask until it holds devices.
    TRdmDiscovery found;
    for (int attempt = 0; attempt < 10 && found.Uids.empty(); ++attempt)
        found = controller.Discover();
    QVERIFY2(found.Complete, "OLA never sent its whole table");
    QVERIFY2(found.Uids.size() >= 2, qPrintable(QString::number(found.Uids.size())));

    // A device with a footprint: a start address to set.
    std::optional<TRdmResponder> fixture;
    for (const TRdmUid& uid : found.Uids) {
        const TRdmResponder responder = readResponder(controller, uid);
        QVERIFY2(responder.Outcome == TRdmOutcome::roAck, qPrintable(uid.ToString() + u' ' + responder.Status));
        QVERIFY(!responder.Model.isEmpty());
        if (!fixture && responder.Info && responder.Info->Footprint > 0 && responder.Info->Footprint < 300)
            fixture = responder;
    }
    QVERIFY2(fixture, "no device with a footprint");
    const auto moved = static_cast<std::uint16_t>(fixture->Info->StartAddress == 100 ? 200 : 100);

    const TRdmResult set =
        controller.Set(fixture->Uid, rdm::kRootDevice, rdm::kPidDmxStartAddress, u16Parameter(moved));
    QVERIFY2(set.Ok(), qPrintable(set.StatusText()));
    const TRdmResponder after = readResponder(controller, fixture->Uid);
    QVERIFY(after.Info);
    QCOMPARE(after.Info->StartAddress, moved);

    // Out of range: refused by the device in words, and nothing moved.
    const TRdmResult refused = controller.Set(fixture->Uid, rdm::kRootDevice, rdm::kPidDmxStartAddress,
                                              u16Parameter(static_cast<std::uint16_t>(kDMXSlots + 1)));
    QCOMPARE(refused.Outcome, TRdmOutcome::roNack);
    QCOMPARE(refused.StatusText(), QStringLiteral("DATA_OUT_OF_RANGE"));
    QCOMPARE(readResponder(controller, fixture->Uid).Info->StartAddress, moved);

    for (const std::uint8_t on : {std::uint8_t{1}, std::uint8_t{0}}) {
        const TRdmResult identify =
            controller.Set(fixture->Uid, rdm::kRootDevice, rdm::kPidIdentifyDevice, std::array<std::uint8_t, 1>{on});
        QVERIFY2(identify.Ok(), qPrintable(identify.StatusText()));
        const TRdmResult state = controller.Get(fixture->Uid, rdm::kRootDevice, rdm::kPidIdentifyDevice);
        QVERIFY2(state.Ok(), qPrintable(state.StatusText()));
        QCOMPARE(state.Data, std::vector<std::uint8_t>{on});
    }
    // Nothing malformed came from a real node.
    QCOMPARE(controller.Counters().Malformed(), 0);
}

QTEST_GUILESS_MAIN(TestRdmOla)
#include "test_rdm_ola.moc"
