#include "engine/usb_monitor.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

// What a udev device event means for the dongle list, and how a burst of them becomes one notice.
class TestUsbMonitor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deviceChangeOf_data();
    void deviceChangeOf();
    void aBurstOfEventsIsOneNotice();
    void otherEventsGiveNoNotice();
    void listensWhereUdevRuns();
};

namespace {
// Long enough for the monitor to have settled on anything it was given.
constexpr int kQuietMs = 4 * TUsbMonitor::kSettleMs;
} // namespace

void TestUsbMonitor::deviceChangeOf_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("devType");
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<int>("event");
    QTest::addColumn<bool>("port");

    const int arrival = int(TDeviceEvent::deArrival);
    const int removal = int(TDeviceEvent::deRemoval);
    const int other = int(TDeviceEvent::deOther);
    QTest::newRow("an FT232R plugged in")
        << QByteArray("add") << QByteArray("usb_device") << QByteArray("403/6001/600") << arrival << true;
    QTest::newRow("an FT232H pulled out")
        << QByteArray("remove") << QByteArray("usb_device") << QByteArray("403/6014/900") << removal << true;
    QTest::newRow("every product of the list")
        << QByteArray("add") << QByteArray("usb_device") << QByteArray("403/6015/1000") << arrival << true;
    QTest::newRow("opening a dongle rebinds its interface, which is no device")
        << QByteArray("add") << QByteArray("usb_interface") << QByteArray("403/6001/600") << arrival << false;
    QTest::newRow("a driver bound to an FTDI device")
        << QByteArray("bind") << QByteArray("usb_device") << QByteArray("403/6001/600") << other << true;
    QTest::newRow("another maker's device")
        << QByteArray("add") << QByteArray("usb_device") << QByteArray("46d/c52b/1211") << arrival << false;
    QTest::newRow("an FTDI product not in the list")
        << QByteArray("add") << QByteArray("usb_device") << QByteArray("403/6016/600") << arrival << false;
    QTest::newRow("no PRODUCT property") << QByteArray("remove") << QByteArray("usb_device") << QByteArray() << removal
                                         << false;
    QTest::newRow("a PRODUCT property that is no number")
        << QByteArray("add") << QByteArray("usb_device") << QByteArray("403/zz/600") << arrival << false;
}

void TestUsbMonitor::deviceChangeOf()
{
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, devType);
    QFETCH(QByteArray, product);
    QFETCH(int, event);
    QFETCH(bool, port);
    const TDeviceChange change = ::deviceChangeOf(action, devType, product);
    QCOMPARE(int(change.Event), event);
    QCOMPARE(change.Kind == TDeviceKind::dkPort, port);
}

void TestUsbMonitor::aBurstOfEventsIsOneNotice()
{
    TUsbMonitor monitor;
    QSignalSpy notices(&monitor, &TUsbMonitor::DeviceChanged);
    // A hub with two dongles plugged in, and a mouse on it.
    monitor.DeviceEvent("add", "usb_device", "403/6001/600");
    monitor.DeviceEvent("add", "usb_device", "46d/c52b/1211");
    monitor.DeviceEvent("add", "usb_device", "403/6001/600");
    QVERIFY(notices.wait(10000));
    QTest::qWait(kQuietMs);
    QCOMPARE(notices.count(), 1);
    const auto change = notices.at(0).at(0).value<TDeviceChange>();
    QCOMPARE(change.Event, TDeviceEvent::deArrival);
    QCOMPARE(change.Kind, TDeviceKind::dkPort);
}

void TestUsbMonitor::otherEventsGiveNoNotice()
{
    TUsbMonitor monitor;
    QSignalSpy notices(&monitor, &TUsbMonitor::DeviceChanged);
    monitor.DeviceEvent("add", "usb_interface", "403/6001/600");
    monitor.DeviceEvent("unbind", "usb_device", "403/6001/600");
    monitor.DeviceEvent("remove", "usb_device", "46d/c52b/1211");
    QTest::qWait(kQuietMs);
    QCOMPARE(notices.count(), 0);
}

void TestUsbMonitor::listensWhereUdevRuns()
{
    if (!QFile::exists(QStringLiteral("/run/udev/control")))
        QSKIP("udev is not running here");
    TUsbMonitor monitor;
    QVERIFY(monitor.Available());
}

QTEST_GUILESS_MAIN(TestUsbMonitor)
#include "test_usb_monitor.moc"
