// RDM on a worker thread over a simulated DMX Pro: the UI thread only queues commands and hears results, and a
// worker that goes away while commands wait ends at once.
#include "engine/rdm_worker.h"
#include "transport/pro_rdm_transport.h"
#include "transport/sim_pro_widget.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

namespace {
constexpr TRdmUid kWash{0x7A70, 0x00000001};
constexpr TRdmUid kSpot{0x6574, 0x00000002};
constexpr TRdmUid kNobody{0x6574, 0x00000099};
constexpr int kWaitMs = 20000;

struct TLine {
    TLine()
    {
        widget->AddResponder({kWash, TSimResponderKind::skPlain, 4, 1, 0, QStringLiteral("Wash")});
        widget->AddResponder({kSpot, TSimResponderKind::skPlain, 16, 20, 0, QStringLiteral("Spot")});
        id = driver->Plug({"DMX USB PRO", "EN000007", 0x00140000, 0, false});
        driver->AttachPeer(id, widget);
        driver->OpenEx(TOpenBy::Location, nullptr, 0x00140000, &handle);
    }
    ~TLine() { driver->Close(handle); }
    TLine(const TLine&) = delete;
    TLine& operator=(const TLine&) = delete;

    std::unique_ptr<TRdmTransport> Transport() const { return std::make_unique<TProRdmTransport>(driver, handle); }

    std::shared_ptr<TSimulatedD2XX> driver = std::make_shared<TSimulatedD2XX>();
    std::shared_ptr<TSimProWidget> widget = std::make_shared<TSimProWidget>();
    int id = 0;
    TFTHandle handle = nullptr;
};
} // namespace

class TestRdmWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void discoveryReadsEveryDevice();
    void aSetReportsAndRereadsItsDevice();
    void aRefusedSetSaysWhy();
    void identifyOfAllGoesOffInOneBroadcast();
    void goingAwayDropsWaitingCommands();
    void goingAwaySwitchesIdentifyOff();
};

void TestRdmWorker::discoveryReadsEveryDevice()
{
    TLine line;
    TRdmWorker worker(line.Transport());
    QSignalSpy read(&worker, &TRdmWorker::ResponderRead);
    QSignalSpy finished(&worker, &TRdmWorker::DiscoveryFinished);
    worker.Discover();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.front().at(0).toInt(), 2);
    QVERIFY(finished.front().at(1).toBool());
    QCOMPARE(read.size(), 2);
    const auto first = read.at(0).at(0).value<TRdmResponder>();
    QCOMPARE(first.Uid, kSpot);
    QCOMPARE(first.Label, QStringLiteral("Spot"));
    QCOMPARE(first.Info->StartAddress, 20);
}

void TestRdmWorker::aSetReportsAndRereadsItsDevice()
{
    TLine line;
    TRdmWorker worker(line.Transport());
    QSignalSpy reports(&worker, &TRdmWorker::SetFinished);
    QSignalSpy read(&worker, &TRdmWorker::ResponderRead);
    worker.SetStartAddress(kWash, rdm::kRootDevice, 101);
    worker.SetDeviceLabel(kWash, rdm::kRootDevice, QStringLiteral("Wash left"));
    QTRY_COMPARE_WITH_TIMEOUT(read.size(), 2, kWaitMs);
    QCOMPARE(reports.size(), 2);
    const auto address = reports.at(0).at(0).value<TRdmSetReport>();
    QCOMPARE(address.Uid, kWash);
    QCOMPARE(address.Parameter, QStringLiteral("DMX_START_ADDRESS 101"));
    QCOMPARE(address.Result.StatusText(), QStringLiteral("answered"));
    QCOMPARE(reports.at(1).at(0).value<TRdmSetReport>().Parameter, QStringLiteral("DEVICE_LABEL \"Wash left\""));
    const auto row = read.at(1).at(0).value<TRdmResponder>();
    QCOMPARE(row.Info->StartAddress, 101);
    QCOMPARE(row.Label, QStringLiteral("Wash left"));
}

void TestRdmWorker::aRefusedSetSaysWhy()
{
    TLine line;
    TRdmWorker worker(line.Transport());
    QSignalSpy reports(&worker, &TRdmWorker::SetFinished);
    worker.SetStartAddress(kSpot, rdm::kRootDevice, 500);
    QVERIFY(reports.wait(kWaitMs));
    QCOMPARE(reports.front().at(0).value<TRdmSetReport>().Result.StatusText(), QStringLiteral("DATA_OUT_OF_RANGE"));
    QCOMPARE(line.widget->Responder(kSpot)->StartAddress, 20);
}

void TestRdmWorker::identifyOfAllGoesOffInOneBroadcast()
{
    TLine line;
    TRdmWorker worker(line.Transport());
    QSignalSpy reports(&worker, &TRdmWorker::SetFinished);
    worker.SetIdentify(kWash, true);
    worker.SetIdentify(kSpot, true);
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 2, kWaitMs);
    QVERIFY(line.widget->Responder(kWash)->Identify);
    worker.IdentifyAllOff();
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 3, kWaitMs);
    QCOMPARE(reports.at(2).at(0).value<TRdmSetReport>().Result.Outcome, TRdmOutcome::roBroadcast);
    QVERIFY(!line.widget->Responder(kWash)->Identify);
    QVERIFY(!line.widget->Responder(kSpot)->Identify);
}

void TestRdmWorker::goingAwayDropsWaitingCommands()
{
    TLine line;
    auto worker = std::make_unique<TRdmWorker>(line.Transport());
    // The first command stays stuck in the driver until the worker is on its way out.
    line.driver->HoldWrites(line.id, true);
    for (int i = 0; i < 200; ++i)
        worker->Refresh(kNobody, rdm::kRootDevice);
    QVERIFY(line.driver->WaitForWrites(line.id, 1));
    QVERIFY(worker->Pending() > 0);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        line.driver->HoldWrites(line.id, false);
    });
    worker.reset();
    release.join();
    // Only what was under way finished: each queued refresh would have sent three requests.
    QVERIFY(line.widget->LinePackets().size() < 200u * 3u);
}

void TestRdmWorker::goingAwaySwitchesIdentifyOff()
{
    TLine line;
    auto worker = std::make_unique<TRdmWorker>(line.Transport());
    QSignalSpy reports(worker.get(), &TRdmWorker::SetFinished);
    worker->SetIdentify(kWash, true);
    QVERIFY(reports.wait(kWaitMs));
    QVERIFY(line.widget->Responder(kWash)->Identify);
    worker.reset();
    QVERIFY(!line.widget->Responder(kWash)->Identify);

    // A worker that never switched identify on leaves the line alone as it goes.
    const std::size_t packets = line.widget->LinePackets().size();
    TRdmWorker(line.Transport());
    QCOMPARE(line.widget->LinePackets().size(), packets);
}

QTEST_GUILESS_MAIN(TestRdmWorker)
#include "test_rdm_worker.moc"
