#include "engine/usb_monitor.h"

#include "transport/d2xx_unit.h"

#include <QSocketNotifier>

#include <algorithm>

#include <libudev.h>
#include <unistd.h>

namespace {
// udevd's control socket: without it no device event is ever passed on.
constexpr char kUdevControl[] = "/run/udev/control";
constexpr int kHex = 16;

QByteArray udevText(const char* text)
{
    return text ? QByteArray(text) : QByteArray();
}
} // namespace

TDeviceChange deviceChangeOf(const QByteArray& action, const QByteArray& devType, const QByteArray& product)
{
    TDeviceChange change;
    if (action == "add")
        change.Event = TDeviceEvent::deArrival;
    else if (action == "remove")
        change.Event = TDeviceEvent::deRemoval;

    const QList<QByteArray> ids = product.split('/');
    bool vendorRead = false;
    bool productRead = false;
    const uint vendor = ids.size() == 3 ? ids[0].toUInt(&vendorRead, kHex) : 0;
    const uint model = ids.size() == 3 ? ids[1].toUInt(&productRead, kHex) : 0;
    const bool ftdi = vendorRead && productRead && vendor == ft::kVendorId &&
                      std::find(ft::kProductIds.begin(), ft::kProductIds.end(), model) != ft::kProductIds.end();
    if (devType == "usb_device" && ftdi)
        change.Kind = TDeviceKind::dkPort;
    return change;
}

TUsbMonitor::TUsbMonitor(QObject* parent)
    : QObject(parent)
{
    fSettle.setSingleShot(true);
    fSettle.setInterval(kSettleMs);
    connect(&fSettle, &QTimer::timeout, this, [this] { Q_EMIT DeviceChanged(fPending); });

    if (::access(kUdevControl, F_OK) != 0)
        return;
    fUdev = udev_new();
    if (fUdev)
        fMonitor = udev_monitor_new_from_netlink(fUdev, "udev");
    // Whole USB devices only: opening a dongle unbinds its serial interface, which must not count.
    if (!fMonitor || udev_monitor_filter_add_match_subsystem_devtype(fMonitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(fMonitor) < 0)
        return;
    fNotifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(fMonitor), QSocketNotifier::Read);
    connect(fNotifier.get(), &QSocketNotifier::activated, this, &TUsbMonitor::readDevices);
}

TUsbMonitor::~TUsbMonitor()
{
    fNotifier.reset();
    if (fMonitor)
        udev_monitor_unref(fMonitor);
    if (fUdev)
        udev_unref(fUdev);
}

void TUsbMonitor::readDevices()
{
    // The socket is non-blocking: take every event that has come.
    while (udev_device* device = udev_monitor_receive_device(fMonitor)) {
        DeviceEvent(udevText(udev_device_get_action(device)), udevText(udev_device_get_devtype(device)),
                    udevText(udev_device_get_property_value(device, "PRODUCT")));
        udev_device_unref(device);
    }
}

void TUsbMonitor::DeviceEvent(const QByteArray& action, const QByteArray& devType, const QByteArray& product)
{
    const TDeviceChange change = deviceChangeOf(action, devType, product);
    if (change.Kind != TDeviceKind::dkPort || change.Event == TDeviceEvent::deOther)
        return;
    fPending = change;
    fSettle.start();
}
