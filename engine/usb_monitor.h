#pragma once

#include "transport/dongle_list.h"

#include <QByteArray>
#include <QObject>
#include <QStringView>
#include <QTimer>

#include <cstdint>
#include <memory>

// What a udev device event means for the dongle list: "add" and "remove" of an FTDI serial chip (vendor
// 0x0403, one of the products the driver lists) are a port device arriving or leaving. `product` is udev's
// PRODUCT property, "vendor/product/release" in hexadecimal.
TDeviceChange deviceChangeOf(const QByteArray& action, const QByteArray& devType, const QByteArray& product);

// What a Windows device-change message about a USB device interface means for the dongle list: `event` is the
// message's event code (0x8000 arrival, 0x8004 removal complete), `interfaceName` the interface's path, such as
// "\\?\USB#VID_0403&PID_6001#A6008isP#{a5dcbf10-6530-11d2-901f-00c04fb951ed}". An FTDI chip of the driver's list
// arriving or leaving is a port device.
TDeviceChange deviceChangeOfInterface(std::uint32_t event, QStringView interfaceName);

// The system's own listener for device events: udev on Linux, a window registered for device-change messages on
// Windows. It hands each event to its monitor's Notice, and stops listening when it goes.
class TDeviceWatch {
public:
    TDeviceWatch() = default;
    virtual ~TDeviceWatch() = default;
    TDeviceWatch(const TDeviceWatch&) = delete;
    TDeviceWatch& operator=(const TDeviceWatch&) = delete;
};

// Tells when an FTDI serial device is plugged in or out, from the system's device events, without polling. A
// burst of events (a hub with several dongles, a cable that bounces) comes out as one notice once the bus has
// been quiet for a moment. Our own open and close of a dongle only rebind its interface, which is no such event.
// Lives on the UI thread.
class TUsbMonitor : public QObject {
    Q_OBJECT

public:
    // How long the bus must be quiet before a notice goes out.
    static constexpr int kSettleMs = 250;

    explicit TUsbMonitor(QObject* parent = nullptr);
    ~TUsbMonitor() override;

    // False where the system has no device events to listen to: devices coming and going then go unnoticed.
    bool Available() const;
    // One device event as the system's listener decoded it; a test may hand events in too.
    void Notice(const TDeviceChange& change);

Q_SIGNALS:
    // A port device arrived or left.
    void DeviceChanged(TDeviceChange change);

private:
    std::unique_ptr<TDeviceWatch> fWatch;
    QTimer fSettle;
    TDeviceChange fPending;
};

// Starts the system's listener for `monitor`; null where there is nothing to listen to. One per platform.
std::unique_ptr<TDeviceWatch> watchDevices(TUsbMonitor& monitor);
