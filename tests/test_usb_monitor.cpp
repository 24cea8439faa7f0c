/*
 * Tests for TUsbMonitor and the two decoders that turn a platform device event into a
 * TDeviceChange. deviceChangeOf reads a udev action, device type and PRODUCT property, and
 * deviceChangeOfInterface reads a device-interface message code and its device name. Each decoded
 * change carries an Event (arrival, removal or other) and a Kind. In these rows the Kind is dkPort
 * only for a whole device whose vendor and product are in the monitor's list. Changes reach the
 * monitor through Notice or through sent messages, and the tests expect a burst of them to come
 * out as one DeviceChanged signal. Tests that need udev or message delivery skip on platforms that
 * lack them.
 */
#include "engine/usb_monitor.h"
#include "tests/support/platform.h"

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
    void deviceChangeOfInterface_data();
    void deviceChangeOfInterface();
    void deviceChangeMessagesBecomeOneNotice();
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

    // Events are compared as int so the enum fits a plain test column.
    const int arrival = int(TDeviceEvent::deArrival);
    const int removal = int(TDeviceEvent::deRemoval);
    const int other = int(TDeviceEvent::deOther);
    // The rows vary vendor and product in PRODUCT and expect a port only for the listed pairs,
    // whatever the trailing revision.
    QTest::newRow("an FT232R plugged in")
        << QByteArray("add") << QByteArray("usb_device") << QByteArray("403/6001/600") << arrival << true;
    QTest::newRow("an FT232H pulled out")
        << QByteArray("remove") << QByteArray("usb_device") << QByteArray("403/6014/900") << removal << true;
    QTest::newRow("every product of the list")
        << QByteArray("add") << QByteArray("usb_device") << QByteArray("403/6015/1000") << arrival << true;
    // An interface event decodes its action but is not a port, so opening a dongle does not look
    // like a new device.
    QTest::newRow("opening a dongle rebinds its interface, which is no device")
        << QByteArray("add") << QByteArray("usb_interface") << QByteArray("403/6001/600") << arrival << false;
    // bind is neither add nor remove, so the event is deOther even for a listed device.
    QTest::newRow("a driver bound to an FTDI device")
        << QByteArray("bind") << QByteArray("usb_device") << QByteArray("403/6001/600") << other << true;
    QTest::newRow("another maker's device")
        << QByteArray("add") << QByteArray("usb_device") << QByteArray("46d/c52b/1211") << arrival << false;
    QTest::newRow("an FTDI product not in the list")
        << QByteArray("add") << QByteArray("usb_device") << QByteArray("403/6016/600") << arrival << false;
    // Without a readable PRODUCT the action is still decoded, but the kind is not a port.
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
    // The free decoder is called with :: because this slot has the same name.
    const TDeviceChange change = ::deviceChangeOf(action, devType, product);
    QCOMPARE(int(change.Event), event);
    QCOMPARE(change.Kind == TDeviceKind::dkPort, port);
}

void TestUsbMonitor::aBurstOfEventsIsOneNotice()
{
    TUsbMonitor monitor;
    QSignalSpy notices(&monitor, &TUsbMonitor::DeviceChanged);
    // A hub with two dongles plugged in, and a mouse on it.
    monitor.Notice(::deviceChangeOf("add", "usb_device", "403/6001/600"));
    monitor.Notice(::deviceChangeOf("add", "usb_device", "46d/c52b/1211"));
    monitor.Notice(::deviceChangeOf("add", "usb_device", "403/6001/600"));
    // This waits up to 10 s for the first notice, then a quiet period so that any second notice
    // would be caught before counting.
    QVERIFY(notices.wait(10000));
    QTest::qWait(kQuietMs);
    QCOMPARE(notices.count(), 1);
    // The single notice reports a port arrival; the mouse event in the burst does not change it.
    const auto change = notices.at(0).at(0).value<TDeviceChange>();
    QCOMPARE(change.Event, TDeviceEvent::deArrival);
    QCOMPARE(change.Kind, TDeviceKind::dkPort);
}

void TestUsbMonitor::otherEventsGiveNoNotice()
{
    TUsbMonitor monitor;
    QSignalSpy notices(&monitor, &TUsbMonitor::DeviceChanged);
    // An interface event, an unbind and another maker's removal: none of them is a port arrival or
    // removal, so nothing is emitted.
    monitor.Notice(::deviceChangeOf("add", "usb_interface", "403/6001/600"));
    monitor.Notice(::deviceChangeOf("unbind", "usb_device", "403/6001/600"));
    monitor.Notice(::deviceChangeOf("remove", "usb_device", "46d/c52b/1211"));
    QTest::qWait(kQuietMs);
    QCOMPARE(notices.count(), 0);
}

void TestUsbMonitor::listensWhereUdevRuns()
{
    // A missing /run/udev/control is taken to mean udev is not running, and the test is skipped
    // rather than failed.
    if (!QFile::exists(QStringLiteral("/run/udev/control")))
        QSKIP("udev is not running here");
    TUsbMonitor monitor;
    QVERIFY(monitor.Available());
}

void TestUsbMonitor::deviceChangeOfInterface_data()
{
    QTest::addColumn<uint>("event");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("port");

    // These are the message codes the rows use for arrival and removal; 0x8003 is expected to
    // decode as deOther.
    const uint arrival = 0x8000;
    const uint removal = 0x8004;
    const QString usbDevice = QStringLiteral("#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    QTest::newRow("an FT232R plugged in")
        << arrival << QString(QStringLiteral("\\\\?\\USB#VID_0403&PID_6001#A6008isP") + usbDevice)
        << int(TDeviceEvent::deArrival) << true;
    // Matching ignores case, as this lower-case name shows.
    QTest::newRow("an FT232H pulled out, in lower case")
        << removal << QString(QStringLiteral("\\\\?\\usb#vid_0403&pid_6014#FT4XYZ") + usbDevice)
        << int(TDeviceEvent::deRemoval) << true;
    QTest::newRow("asked to be removed, not yet gone")
        << 0x8003u << QString(QStringLiteral("\\\\?\\USB#VID_0403&PID_6001#A6008isP") + usbDevice)
        << int(TDeviceEvent::deOther) << true;
    // The &MI_ part marks one interface of the chip; it decodes as an arrival but not as a port.
    QTest::newRow("one interface of a two-port chip is no device of its own")
        << arrival << QString(QStringLiteral("\\\\?\\USB#VID_0403&PID_6010&MI_00#7&1b2c") + usbDevice)
        << int(TDeviceEvent::deArrival) << false;
    QTest::newRow("another maker's device")
        << arrival << QString(QStringLiteral("\\\\?\\USB#VID_046D&PID_C52B#5&2d0e") + usbDevice)
        << int(TDeviceEvent::deArrival) << false;
    QTest::newRow("an FTDI product not in the list")
        << arrival << QString(QStringLiteral("\\\\?\\USB#VID_0403&PID_6016#X") + usbDevice)
        << int(TDeviceEvent::deArrival) << false;
    // A name that ends inside the product ID is not a port.
    QTest::newRow("a name cut short") << arrival << QStringLiteral("\\\\?\\USB#VID_0403&PID_60")
                                      << int(TDeviceEvent::deArrival) << false;
    // An empty name still yields the event from the code, but no port.
    QTest::newRow("no name") << removal << QString() << int(TDeviceEvent::deRemoval) << false;
}

void TestUsbMonitor::deviceChangeOfInterface()
{
    QFETCH(uint, event);
    QFETCH(QString, name);
    QFETCH(int, change);
    QFETCH(bool, port);
    const TDeviceChange decoded = ::deviceChangeOfInterface(event, name);
    QCOMPARE(int(decoded.Event), change);
    QCOMPARE(decoded.Kind == TDeviceKind::dkPort, port);
}

void TestUsbMonitor::deviceChangeMessagesBecomeOneNotice()
{
    TUsbMonitor monitor;
    QSignalSpy notices(&monitor, &TUsbMonitor::DeviceChanged);
    const QString dongle =
        QStringLiteral("\\\\?\\USB#VID_0403&PID_6001#A6008isP#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    // A dongle pulled out and plugged back in, and a mouse between: what the system sends the monitor's window.
    if (!sendDeviceInterfaceChange(0x8004, dongle))
        QSKIP("device changes come from udev here, not as messages");
    // Available is checked only once a message has been delivered, so platforms that use udev have
    // already skipped.
    QVERIFY(monitor.Available());
    // A mouse arrives between the dongle's removal and its arrival.
    QVERIFY(sendDeviceInterfaceChange(0x8000, QStringLiteral("\\\\?\\USB#VID_046D&PID_C52B#5&2d0e#{a5dcbf10}")));
    QVERIFY(sendDeviceInterfaceChange(0x8000, dongle));
    // The dongle's removal and arrival, with the mouse between, end up as one notice, which here
    // reports arrival.
    QVERIFY(notices.wait(10000));
    QTest::qWait(kQuietMs);
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).value<TDeviceChange>().Event, TDeviceEvent::deArrival);
}

QTEST_GUILESS_MAIN(TestUsbMonitor)
#include "test_usb_monitor.moc"
