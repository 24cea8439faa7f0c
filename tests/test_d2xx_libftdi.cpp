#include "engine/data_module.h"
#include "transport/dmx_dongle.h"
#include "transport/dmx_dongle_list.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// The real libftdi1, loaded at run time as the program loads it, on a machine where no FTDI device is attached;
// and what happens when the library is missing or is not the library we expect.
class TestD2XXLibFtdi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aMissingLibraryLeavesNoDriver();
    void theRealLibraryListsNothingWithoutDevices();
    void aLibraryWithoutTheEntryPointsFailsEveryCall();
};

namespace {
// Whether a device with FTDI's vendor id is on the USB bus, where the machine has one.
bool ftdiDeviceAttached()
{
    const QDir devices(QStringLiteral("/sys/bus/usb/devices"));
    for (const QString& device : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile vendor(devices.filePath(device + QStringLiteral("/idVendor")));
        if (vendor.open(QIODevice::ReadOnly) && vendor.readAll().trimmed() == "0403")
            return true;
    }
    return false;
}

// A rebuild of `dm`'s list, asked for and waited for with the event loop running.
bool rebuild(Tdm& dm, QSignalSpy& updating, QSignalSpy& updated)
{
    dm.DongleList().Update();
    return updated.wait(10000) && updating.count() == 1;
}
} // namespace

void TestD2XXLibFtdi::aMissingLibraryLeavesNoDriver()
{
    QVERIFY(!LoadD2XX("liborvel-no-such-driver.so.2"));
    Tdm dm(LoadD2XX("liborvel-no-such-driver.so.2"));
    QVERIFY(!dm.DriverLoaded());
    QVERIFY(dm.DongleList().Items().empty());
}

void TestD2XXLibFtdi::theRealLibraryListsNothingWithoutDevices()
{
    std::shared_ptr<TD2XXDriver> driver = LoadD2XX();
    if (!driver)
        QSKIP("libftdi1.so.2 is not installed (Debian package libftdi1-2)");
    if (ftdiDeviceAttached())
        QSKIP("an FTDI device is attached to this machine");

    Tdm dm(driver);
    QVERIFY(dm.DriverLoaded());
    QSignalSpy updating(&dm, &Tdm::DongleListUpdating);
    QSignalSpy updated(&dm, &Tdm::DongleListUpdated);
    QVERIFY(rebuild(dm, updating, updated));
    QVERIFY(dm.DongleList().Items().empty());
    QVERIFY(!dm.ActiveDongle());

    // A dongle remembered from another day is not there to open.
    TDMXDongle dongle(driver);
    dongle.SetDevice("DMX USB PRO", "EN055555", 0, TDongleType::dtDMXPro, false);
    QString message;
    QVERIFY(!dongle.Open(&message));
    QVERIFY(message.contains(QStringLiteral("could not be opened")));
}

void TestD2XXLibFtdi::aLibraryWithoutTheEntryPointsFailsEveryCall()
{
    // A real library, but not libftdi1: it loads, so the driver counts as loaded, and has none of the calls.
    std::shared_ptr<TD2XXDriver> driver = LoadD2XX("libudev.so.1");
    if (!driver)
        QSKIP("libudev.so.1 is not installed");
    std::uint32_t count = 7;
    QVERIFY(driver->CreateDeviceInfoList(&count) != ft::kOk);
    QCOMPARE(count, 0u);
    TFTHandle handle = nullptr;
    QCOMPARE(driver->OpenEx(TOpenBy::Location, nullptr, 0x00120000, &handle), ft::kNotSupported);
    QVERIFY(!handle);

    Tdm dm(driver);
    QVERIFY(dm.DriverLoaded());
    QSignalSpy updating(&dm, &Tdm::DongleListUpdating);
    QSignalSpy updated(&dm, &Tdm::DongleListUpdated);
    QVERIFY(rebuild(dm, updating, updated));
    QVERIFY(dm.DongleList().Items().empty());

    TDMXDongle dongle(driver);
    dongle.SetDevice("FT232R USB UART", "A6000001", 0x00120000, TDongleType::dtDMXOpen, false);
    QString message;
    QVERIFY(!dongle.Open(&message));
    QVERIFY(!dongle.SendFrame(TDMXArray{}, 513));
}

QTEST_GUILESS_MAIN(TestD2XXLibFtdi)
#include "test_d2xx_libftdi.moc"
