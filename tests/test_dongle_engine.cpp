#include "engine/data_module.h"
#include "transport/d2xx_simulated.h"
#include "transport/dmx_dongle_list.h"
#include "transport/dongle_output.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

// The engine's USB path on the simulated driver: frames through the selected dongle, a dongle pulled during
// output, the failure path against a newly opened dongle, the off hand-shake and rebuilds while output runs.
class TestDongleEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framesGoThroughTheSelectedDongle_data();
    void framesGoThroughTheSelectedDongle();
    void framesRequestedBackToBackNeverOverlap();
    void unplugDuringOutput();
    void aFrameRequestedBeforeAFailureNeverReachesTheReopenedDongle();
    void aFailureReportedLateLeavesTheNewOutputOn();
    void offLetsTheFrameHeldOnTheWireFinish();
    void aRebuildLeavesTheOpenDongleAlone();
    void aDongleUnpluggedDuringOutputGivesWayWhenOutputGoesOff();
    void switchingOnEndsTheWaitForADescription();
    void devicesBeyondTheListAreLogged();
};

namespace {
using Kind = TWireEvent::TKind;

const TSimDevice kOpen{"FT232R USB UART", "A6000001", 0x00120000, 0, false};
const TSimDevice kPro{"DMX USB PRO", "EN055555", 0x00130000, 0, false};

// A data module on the simulated driver, USB chosen, without idle repeat.
struct UsbEngine {
    UsbEngine()
    {
        TSettings& s = dm.Settings();
        s.LoadDefaults();
        s.SetConnectionType(TConnectionType::ctDMX);
        s.FrameRepeatEnabled = false;
        dm.ApplySettings();
    }

    // One rebuild of the list, with the engine's end-update steps done.
    void rebuild()
    {
        QSignalSpy updated(&dm, &Tdm::DongleListUpdated);
        dm.DongleList().Update();
        if (!updated.wait(30000))
            qFatal("the dongle list rebuild never ended");
    }

    // One frame request, returning once it has been dealt with.
    void frame()
    {
        dm.UpdateFrame();
        dm.SendFrame().WaitIdle();
    }

    // Runs what the worker threads handed over to this thread.
    static void handOver()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    int dmxErrors() const
    {
        int count = 0;
        for (const TLogEntry& entry : dm.LogFile().Entries())
            count += entry.Title == QStringLiteral("DMX Error") ? 1 : 0;
        return count;
    }

    std::shared_ptr<TSimulatedD2XX> driver = std::make_shared<TSimulatedD2XX>();
    mutable Tdm dm{driver};
};

QByteArray frameBytes(std::uint8_t level, int size)
{
    QByteArray bytes(size, static_cast<char>(level));
    bytes[0] = 0; // the start code
    return bytes;
}
} // namespace

void TestDongleEngine::framesGoThroughTheSelectedDongle_data()
{
    QTest::addColumn<bool>("pro");
    QTest::newRow("DMX Open") << false;
    QTest::newRow("DMX Pro") << true;
}

void TestDongleEngine::framesGoThroughTheSelectedDongle()
{
    QFETCH(bool, pro);
    UsbEngine usb;
    usb.driver->Plug(kOpen);
    const int chosen = usb.driver->Plug(pro ? kPro : TSimDevice{"Cable", "B2", 0x00140000, 0, false});
    usb.dm.Settings().DMXSerialNo = pro ? QStringLiteral("EN055555") : QStringLiteral("B2");
    usb.rebuild();
    QCOMPARE(usb.dm.ActiveDongleIndex(), 1);

    QVERIFY(usb.dm.OutputOn());
    QVERIFY(usb.driver->IsOpen(chosen));
    usb.dm.Settings().ShortFrame = true;
    usb.dm.Settings().EndChannel = 100;
    usb.dm.ApplySettings();
    usb.dm.LiveFrame().SetAllSlots(77);
    usb.frame();
    QCOMPARE(usb.dm.SendFrame().TakeFrameCount(), 1);
    usb.dm.OutputOff();
    usb.dm.SendFrame().WaitIdle();

    const TWireRecord wire = usb.driver->Wire(chosen);
    if (pro) {
        const std::vector<TProMessage> messages = wire.ProMessages();
        QCOMPARE(messages.size(), std::size_t{2});
        QCOMPARE(messages[0].Label, std::uint8_t{0x06});
        QCOMPARE(messages[0].Data, frameBytes(77, 101));
        // Switching off tells the Pro that output ends.
        QCOMPARE(messages[1].Label, std::uint8_t{0x05});
    } else {
        const std::vector<TWireFrame> frames = wire.DMXFrames();
        QCOMPARE(frames.size(), std::size_t{1});
        QCOMPARE(frames[0].Bytes, frameBytes(77, 101));
    }
    QCOMPARE(wire.Events.back().Kind, Kind::Close);
    QVERIFY(!usb.driver->IsOpen(chosen));
}

void TestDongleEngine::framesRequestedBackToBackNeverOverlap()
{
    UsbEngine usb;
    const int id = usb.driver->Plug(kOpen);
    usb.rebuild();
    TDMXArray ramp{};
    for (std::size_t slot = 1; slot < ramp.size(); ++slot)
        ramp[slot] = static_cast<std::uint8_t>(slot * 7);
    usb.dm.LiveFrame().SetLevels(ramp);
    QVERIFY(usb.dm.OutputOn());
    // Far more requests than the line takes: each frame finds the next one waiting.
    constexpr int kFrames = 6;
    for (int i = 0; i < 100000 && usb.driver->Wire(id).Count(Kind::Write) < kFrames; ++i) {
        usb.dm.UpdateFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    usb.dm.OutputOff();

    const TWireRecord wire = usb.driver->Wire(id);
    const std::vector<TWireFrame> frames = wire.DMXFrames();
    QVERIFY(frames.size() >= std::size_t{kFrames});
    const QByteArray expected(reinterpret_cast<const char*>(ramp.data()), int(ramp.size()));
    for (const TWireFrame& frame : frames) {
        QVERIFY(frame.Break >= std::chrono::milliseconds(1));
        QVERIFY(frame.MarkAfterBreak >= std::chrono::milliseconds(1));
        QCOMPARE(frame.Bytes, expected);
        QVERIFY(!frame.Overlap);
    }
    QCOMPARE(wire.Overlaps(), 0);
}

void TestDongleEngine::unplugDuringOutput()
{
    UsbEngine usb;
    const int id = usb.driver->Plug(kOpen);
    usb.dm.Settings().DMXSerialNo = QStringLiteral("A6000001");
    usb.dm.Settings().DMXDescription = QStringLiteral("FT232R USB UART");
    usb.rebuild();
    QVERIFY(usb.dm.OutputOn());
    QSignalSpy state(&usb.dm, &Tdm::OutputStateChanged);

    usb.driver->SetFault(id, TSimFault::sfUnplugDuringWrite);
    usb.frame();
    usb.frame();
    QTRY_COMPARE(state.count(), 1);
    QVERIFY(!usb.dm.OutputEnabled());
    QCOMPARE(usb.dmxErrors(), 1);
    QCOMPARE(usb.dm.LogFile().Entries().back().Description, QStringLiteral("Write USB Device Buffer"));
    QVERIFY(usb.dm.Settings().DMXSerialNo.isEmpty());
    QVERIFY(usb.dm.Settings().DMXDescription.isEmpty());
    QVERIFY(!usb.dm.ActiveDongle());
    // The frame sender lets the failed device go.
    usb.dm.SendFrame().WaitIdle();
    QVERIFY(!usb.driver->IsOpen(id));

    // The system tells of the device leaving: the list follows.
    usb.rebuild();
    QVERIFY(usb.dm.DongleList().Items().empty());
    QVERIFY(!usb.dm.ActiveDongle());

    // Plugged back in, it is listed, chosen and opened again.
    const int again = usb.driver->Plug(kOpen);
    usb.rebuild();
    QVERIFY(usb.dm.ActiveDongle());
    QVERIFY(usb.dm.OutputOn());
    usb.frame();
    QCOMPARE(usb.driver->Wire(again).DMXFrames().size(), std::size_t{1});
    QVERIFY(usb.dm.OutputEnabled());
    QCOMPARE(usb.dmxErrors(), 1);
    usb.dm.OutputOff();
}

void TestDongleEngine::aFrameRequestedBeforeAFailureNeverReachesTheReopenedDongle()
{
    UsbEngine usb;
    const int id = usb.driver->Plug(kOpen);
    usb.rebuild();
    QVERIFY(usb.dm.OutputOn());

    // A frame on its way to the wire, and one more asked for behind it.
    usb.driver->HoldWrites(id, true);
    usb.dm.UpdateFrame();
    QVERIFY(usb.driver->WaitForWrites(id, 1));
    usb.dm.UpdateFrame();
    usb.driver->SetFault(id, TSimFault::sfShortWrite);
    usb.driver->HoldWrites(id, false);
    QTRY_VERIFY(!usb.dm.OutputEnabled());
    QCOMPARE(usb.dmxErrors(), 1);
    // The frame behind the failing one was dropped, and the device let go.
    usb.dm.SendFrame().WaitIdle();
    TWireRecord wire = usb.driver->Wire(id);
    QCOMPARE(wire.Count(Kind::Write), 1);
    QCOMPARE(wire.Events.back().Kind, Kind::Close);

    // Switched on again at once, with the dongle chosen again: nothing stale goes out, nothing switches it off.
    usb.driver->SetFault(id, TSimFault::sfNone);
    QCOMPARE(usb.dm.SelectDongle({}), 0);
    QVERIFY(usb.dm.OutputOn());
    usb.dm.SendFrame().WaitIdle();
    UsbEngine::handOver();
    QVERIFY(usb.dm.OutputEnabled());
    QCOMPARE(usb.driver->Wire(id).Count(Kind::Write), 1);

    usb.frame();
    UsbEngine::handOver();
    QVERIFY(usb.dm.OutputEnabled());
    QCOMPARE(usb.driver->Wire(id).DMXFrames().size(), std::size_t{2});
    QCOMPARE(usb.dmxErrors(), 1);
    usb.dm.OutputOff();
}

void TestDongleEngine::aFailureReportedLateLeavesTheNewOutputOn()
{
    UsbEngine usb;
    const int id = usb.driver->Plug(kOpen);
    usb.dm.Settings().DMXSerialNo = QStringLiteral("A6000001");
    usb.rebuild();
    QVERIFY(usb.dm.OutputOn());

    usb.driver->SetFault(id, TSimFault::sfShortWrite);
    usb.frame();
    // Off and on again before the failure's report is handled here.
    usb.driver->SetFault(id, TSimFault::sfNone);
    usb.dm.OutputOff();
    QVERIFY(usb.dm.OutputOn());
    UsbEngine::handOver();

    // The old failure is logged, but the dongle opened since keeps its output and is remembered.
    QVERIFY(usb.dm.OutputEnabled());
    QCOMPARE(usb.dmxErrors(), 1);
    QCOMPARE(usb.dm.Settings().DMXSerialNo, QStringLiteral("A6000001"));
    usb.frame();
    QVERIFY(usb.dm.OutputEnabled());
    QCOMPARE(usb.driver->Wire(id).DMXFrames().back().Bytes.size(), 513);
    usb.dm.OutputOff();
}

void TestDongleEngine::offLetsTheFrameHeldOnTheWireFinish()
{
    UsbEngine usb;
    const int id = usb.driver->Plug(kPro);
    usb.rebuild();
    QVERIFY(usb.dm.OutputOn());
    usb.driver->HoldWrites(id, true);
    usb.dm.UpdateFrame();
    QVERIFY(usb.driver->WaitForWrites(id, 1));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        usb.driver->HoldWrites(id, false);
    });
    usb.dm.OutputOff();
    releaser.join();
    usb.dm.SendFrame().WaitIdle();

    QVERIFY(!usb.dm.SendFrame().Busy());
    QVERIFY(!usb.driver->IsOpen(id));
    // The whole frame went out, then the close message, then the device was closed.
    const TWireRecord wire = usb.driver->Wire(id);
    const std::vector<TProMessage> messages = wire.ProMessages();
    QCOMPARE(messages.size(), std::size_t{2});
    QVERIFY(messages[0].Complete);
    QCOMPARE(messages[0].Data.size(), 513);
    QCOMPARE(messages[1].Label, std::uint8_t{0x05});
    QCOMPARE(wire.Events.back().Kind, Kind::Close);
}

void TestDongleEngine::aRebuildLeavesTheOpenDongleAlone()
{
    UsbEngine usb;
    const int first = usb.driver->Plug(kOpen);
    // Remembered, but not yet plugged in: the first listed is taken meanwhile.
    usb.dm.Settings().DMXSerialNo = QStringLiteral("EN055555");
    usb.rebuild();
    const std::shared_ptr<TDMXDongleOutput> active = usb.dm.ActiveDongle();
    QVERIFY(usb.dm.OutputOn());

    const int remembered = usb.driver->Plug(kPro);
    usb.rebuild();
    QCOMPARE(usb.dm.ActiveDongle(), active);
    QVERIFY(usb.driver->IsOpen(first));
    usb.frame();
    QCOMPARE(usb.driver->Wire(first).DMXFrames().size(), std::size_t{1});
    QCOMPARE(usb.driver->Wire(remembered).Events.size(), std::size_t{0});

    // With output off, the choice the rebuild skipped is made: the remembered one.
    usb.dm.OutputOff();
    QCOMPARE(usb.dm.ActiveDongle()->SerialNo(), QStringLiteral("EN055555"));
    usb.rebuild();
    QCOMPARE(usb.dm.ActiveDongle()->SerialNo(), QStringLiteral("EN055555"));
}

void TestDongleEngine::aDongleUnpluggedDuringOutputGivesWayWhenOutputGoesOff()
{
    UsbEngine usb;
    const int first = usb.driver->Plug(kOpen);
    const int second = usb.driver->Plug(kPro);
    usb.dm.Settings().DMXSerialNo = QStringLiteral("A6000001");
    usb.rebuild();
    QVERIFY(usb.dm.OutputOn());
    QVERIFY(usb.driver->IsOpen(first));

    // Pulled while output runs, with no frame to fail on: the rebuild leaves output its dongle.
    usb.driver->Unplug(first);
    usb.rebuild();
    QSignalSpy actions(&usb.dm, &Tdm::ActionListRequested);
    usb.dm.OutputOff();
    // Off, the one still attached takes its place, and output goes on with it.
    QVERIFY(usb.dm.ActiveDongle());
    QCOMPARE(usb.dm.ActiveDongle()->SerialNo(), QStringLiteral("EN055555"));
    QCOMPARE(actions.count(), 1);
    QString error;
    QVERIFY2(usb.dm.OutputOn(&error), qPrintable(error));
    QVERIFY(usb.driver->IsOpen(second));
    usb.dm.OutputOff();
}

void TestDongleEngine::switchingOnEndsTheWaitForADescription()
{
    UsbEngine usb;
    const int first = usb.driver->Plug(kOpen);
    usb.rebuild();
    // A device that takes its time to describe itself.
    usb.driver->Plug({"DMX USB PRO", "EN1", 0x00150000, 1000, false});
    const int builds = usb.driver->ListBuilds();
    QSignalSpy updated(&usb.dm, &Tdm::DongleListUpdated);
    usb.dm.DongleList().Update();
    QVERIFY(usb.driver->WaitForListBuilds(builds + 3));
    QVERIFY(usb.dm.OutputOn());
    QVERIFY(updated.wait(30000));
    QVERIFY(usb.driver->ListBuilds() - builds < dongles::kDescriptionAttempts);
    QVERIFY(usb.driver->IsOpen(first));
    usb.dm.OutputOff();
}

void TestDongleEngine::devicesBeyondTheListAreLogged()
{
    UsbEngine usb;
    for (int i = 0; i < 257; ++i)
        usb.driver->Plug({"FT232R USB UART", "S" + QByteArray::number(i), 0, 0, false});
    usb.rebuild();
    QCOMPARE(usb.dm.DongleList().Items().size(), std::size_t{255});
    const TLogEntry last = usb.dm.LogFile().Entries().back();
    QCOMPARE(last.Severity, TLogSeverity::Warning);
    QCOMPARE(last.Description, QStringLiteral("Only the first 255 FTDI devices are listed; 2 more are attached."));
}

QTEST_GUILESS_MAIN(TestDongleEngine)
#include "test_dongle_engine.moc"
