#include "engine/usb_monitor.h"
#include "tests/support/main_window_rig.h"
#include "transport/d2xx_simulated.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>

// The main window's side of the USB dongles: the USB connection once the driver is there, the refresh command,
// the hand-over of devices plugged in and out, the target panel and a dongle that cannot be opened.
class TestMainDongles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usbIsOfferedOnceTheDriverIsLoaded();
    void deviceChangesAreHandedOver_data();
    void deviceChangesAreHandedOver();
    void noDriverNoDeviceWatch();
    void missingUdevIsLoggedOnce();
    void aDongleGoneBeforeOpeningSaysSo();
};

namespace {
const TSimDevice kOpen{"FT232R USB UART", "A6000001", 0x00120000, 0, false};
// Long enough for the monitor to have settled on anything it was given.
constexpr int kQuietMs = 4 * TUsbMonitor::kSettleMs;

// A main window whose engine drives the simulated USB driver, with one dongle plugged in.
struct UsbRig {
    UsbRig() { dongle = driver->Plug(kOpen); }

    QAction* command(const char* name) { return rig.find<QAction>(QString::fromLatin1(name)); }

    // Chooses a connection as the settings window does; USB waits for the rebuild it starts.
    void choose(const char* connectionCommand, bool usb)
    {
        QSignalSpy updated(&rig.dm(), &Tdm::DongleListUpdated);
        command(connectionCommand)->trigger();
        if (usb && !updated.wait(10000))
            qFatal("the dongle list rebuild never ended");
    }

    QString target() { return rig.find<QLabel>(QStringLiteral("stTarget"))->text(); }

    std::shared_ptr<TSimulatedD2XX> driver = std::make_shared<TSimulatedD2XX>();
    int dongle = 0;
    MainWindowRig rig{{}, {}, driver};
};
} // namespace

void TestMainDongles::usbIsOfferedOnceTheDriverIsLoaded()
{
    UsbRig usb;
    QVERIFY(usb.rig.dm().DriverLoaded());
    usb.choose("actConnectionDMX", true);
    QVERIFY(usb.rig.messages.isEmpty());
    QCOMPARE(usb.rig.settings().ConnectionType(), TConnectionType::ctDMX);
    // The first dongle listed is active, and named in the target panel.
    QCOMPARE(usb.target(), QStringLiteral("DMX S/N A6000001"));
    QVERIFY(usb.command("actOutputEnabled")->isEnabled());
    QVERIFY(usb.command("actDongleListRefresh")->isEnabled());

    usb.command("actOutputEnabled")->trigger();
    QVERIFY(usb.rig.dm().OutputEnabled());
    QVERIFY(usb.driver->IsOpen(usb.dongle));
    // No re-listing by hand under a running output.
    QVERIFY(!usb.command("actDongleListRefresh")->isEnabled());
    usb.command("actOutputEnabled")->trigger();
    // The frame sender closes the dongle once output is off.
    usb.rig.dm().SendFrame().WaitIdle();
    QVERIFY(!usb.driver->IsOpen(usb.dongle));
    QVERIFY(usb.command("actDongleListRefresh")->isEnabled());
}

void TestMainDongles::deviceChangesAreHandedOver_data()
{
    QTest::addColumn<QByteArray>("connectionCommand");
    QTest::addColumn<int>("rebuilds");
    QTest::newRow("USB chosen: one rebuild for a burst of events") << QByteArray("actConnectionDMX") << 1;
    QTest::newRow("E1.31 chosen: ignored") << QByteArray("actConnectionE131") << 0;
    QTest::newRow("DDP chosen: ignored") << QByteArray("actConnectionDDP") << 0;
}

void TestMainDongles::deviceChangesAreHandedOver()
{
    QFETCH(QByteArray, connectionCommand);
    QFETCH(int, rebuilds);

    UsbRig usb;
    usb.choose(connectionCommand.constData(), connectionCommand == "actConnectionDMX");
    auto* monitor = usb.rig.window().findChild<TUsbMonitor*>(QStringLiteral("usbMonitor"));
    QVERIFY(monitor);
    QSignalSpy updated(&usb.rig.dm(), &Tdm::DongleListUpdated);
    // A second dongle plugged in, as udev reports it: the device, then its interface.
    const int second = usb.driver->Plug({"DMX USB PRO", "EN055555", 0x00130000, 0, false});
    monitor->Notice(deviceChangeOf("add", "usb_device", "403/6001/600"));
    monitor->Notice(deviceChangeOf("add", "usb_interface", "403/6001/600"));
    monitor->Notice(deviceChangeOf("add", "usb_device", "403/6001/600"));
    if (rebuilds > 0)
        QVERIFY(updated.wait(10000));
    QTest::qWait(kQuietMs);
    QCOMPARE(updated.count(), rebuilds);
    if (rebuilds > 0) {
        QCOMPARE(usb.rig.dm().DongleList().Items().size(), std::size_t{2});
        // Listing it never opened it.
        QVERIFY(!usb.driver->IsOpen(second));
    }
}

void TestMainDongles::noDriverNoDeviceWatch()
{
    MainWindowRig rig;
    QVERIFY(!rig.dm().DriverLoaded());
    QVERIFY(!rig.window().findChild<TUsbMonitor*>());
}

void TestMainDongles::missingUdevIsLoggedOnce()
{
    if (QFile::exists(QStringLiteral("/run/udev/control")))
        QSKIP("udev runs here");
    UsbRig usb;
    usb.choose("actConnectionDMX", true);
    int told = 0;
    for (const TLogEntry& entry : usb.rig.dm().LogFile().Entries()) {
        if (entry.Description.startsWith(QStringLiteral("udev is not running")))
            ++told;
    }
    QCOMPARE(told, 1);
    // The refresh command still works.
    QSignalSpy updated(&usb.rig.dm(), &Tdm::DongleListUpdated);
    usb.command("actDongleListRefresh")->trigger();
    QVERIFY(updated.wait(10000));
}

void TestMainDongles::aDongleGoneBeforeOpeningSaysSo()
{
    UsbRig usb;
    usb.choose("actConnectionDMX", true);
    usb.driver->Unplug(usb.dongle);
    usb.command("actOutputEnabled")->trigger();
    QVERIFY(!usb.rig.dm().OutputEnabled());
    QVERIFY(!usb.command("actOutputEnabled")->isChecked());
    QCOMPARE(usb.rig.messages.size(), 1);
    QCOMPARE(usb.rig.messages[0].Kind, dialogs::TMessageKind::Error);
    QCOMPARE(usb.rig.messages[0].Text, QStringLiteral("DMX Open (FT232R USB UART) S/N A6000001 could not be opened. "
                                                      "Check that it is still plugged in and that no other program "
                                                      "is using it."));
}

QTEST_MAIN(TestMainDongles)
#include "test_main_dongles.moc"
