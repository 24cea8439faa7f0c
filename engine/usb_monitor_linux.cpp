// Device events from udev: a monitor of whole USB devices, read when its socket has something.
#include "engine/usb_monitor.h"

#include <QSocketNotifier>

#include <libudev.h>
#include <unistd.h>

namespace {
// udevd's control socket: without it no device event is ever passed on.
constexpr char kUdevControl[] = "/run/udev/control";

QByteArray udevText(const char* text)
{
    return text ? QByteArray(text) : QByteArray();
}
class TUdevWatch final : public TDeviceWatch {
public:
    TUdevWatch(TUsbMonitor& monitor, udev* context, udev_monitor* devices)
        : fUdev(context)
        , fMonitor(devices)
        , fNotifier(std::make_unique<QSocketNotifier>(udev_monitor_get_fd(devices), QSocketNotifier::Read))
    {
        QObject::connect(fNotifier.get(), &QSocketNotifier::activated, &monitor, [this, &monitor] { read(monitor); });
    }
    ~TUdevWatch() override
    {
        // The notifier watches the monitor's socket: it goes first.
        fNotifier.reset();
        udev_monitor_unref(fMonitor);
        udev_unref(fUdev);
    }

private:
    void read(TUsbMonitor& monitor)
    {
        // The socket is non-blocking: take every event that has come.
        while (udev_device* device = udev_monitor_receive_device(fMonitor)) {
            monitor.Notice(deviceChangeOf(udevText(udev_device_get_action(device)),
                                          udevText(udev_device_get_devtype(device)),
                                          udevText(udev_device_get_property_value(device, "PRODUCT"))));
            udev_device_unref(device);
        }
    }

    udev* fUdev;
    udev_monitor* fMonitor;
    std::unique_ptr<QSocketNotifier> fNotifier;
};
} // namespace

std::unique_ptr<TDeviceWatch> watchDevices(TUsbMonitor& monitor)
{
    if (::access(kUdevControl, F_OK) != 0)
        return nullptr;
    udev* context = udev_new();
    if (!context)
        return nullptr;
    udev_monitor* devices = udev_monitor_new_from_netlink(context, "udev");
    // Whole USB devices only: opening a dongle unbinds its serial interface, which must not count.
    if (!devices || udev_monitor_filter_add_match_subsystem_devtype(devices, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(devices) < 0) {
        if (devices)
            udev_monitor_unref(devices);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<TUdevWatch>(monitor, context, devices);
}
