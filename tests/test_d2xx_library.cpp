#include "tests/support/platform.h"
#include "transport/d2xx_unit.h"
#include "transport/dmx_dongle.h"

#include <QTest>

// The FTDI driver library as this platform loads it at run time (libftdi1 on Linux, ftd2xx.dll on Windows): a
// library that is missing, or that is no such driver, leaves the program running with every call refused.
class TestD2XXLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aMissingLibraryLoadsNothing();
    void aLibraryWithoutTheEntryPointsRefusesEveryCall();
    void theOperatorIsToldWhichLibraryIsMissing();
};

void TestD2XXLibrary::aMissingLibraryLoadsNothing()
{
    QVERIFY(!LoadD2XX("orvel-no-such-driver-library"));
}

void TestD2XXLibrary::aLibraryWithoutTheEntryPointsRefusesEveryCall()
{
    // A real library of the system, but no FTDI driver: it loads, and has none of the calls.
    std::shared_ptr<TD2XXDriver> driver = LoadD2XX(systemLibraryWithoutDriver());
    QVERIFY2(driver, systemLibraryWithoutDriver());
    std::uint32_t count = 7;
    QVERIFY(driver->CreateDeviceInfoList(&count) != ft::kOk);
    QCOMPARE(count, 0u);
    TFTDeviceDetail detail;
    QVERIFY(ReadDeviceDetail(*driver, 0, &detail) != ft::kOk);
    QCOMPARE(detailText(detail.SerialNumber), QByteArray());
    TFTHandle handle = nullptr;
    QCOMPARE(OpenBySerialNumber(*driver, "A6000001", &handle), ft::kNotSupported);
    QVERIFY(!handle);

    TDMXDongle dongle(driver);
    dongle.SetDevice("FT232R USB UART", "A6000001", 0, TDongleType::dtDMXOpen, false);
    QString message;
    QVERIFY(!dongle.Open(&message));
    QVERIFY(!message.isEmpty());
    QVERIFY(!dongle.SendFrame(TDMXArray{}, 513));
}

void TestD2XXLibrary::theOperatorIsToldWhichLibraryIsMissing()
{
    const QString text = missingDriverText();
    QVERIFY2(text.contains(QLatin1String(kD2XXLibrary)), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("required for DMX dongles")));
}

QTEST_GUILESS_MAIN(TestD2XXLibrary)
#include "test_d2xx_library.moc"
