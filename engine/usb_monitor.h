#pragma once

#include "transport/dongle_list.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// What a udev device event means for the dongle list: "add" and "remove" of an FTDI serial chip (vendor
// 0x0403, one of the products the driver lists) are a port device arriving or leaving. `product` is udev's
// PRODUCT property, "vendor/product/release" in hexadecimal.
TDeviceChange deviceChangeOf(const QByteArray& action, const QByteArray& devType, const QByteArray& product);

// Tells when an FTDI serial device is plugged in or out, from udev's device events, without polling. A burst of
// events (a hub with several dongles, a cable that bounces) comes out as one notice once the bus has been quiet
// for a moment. Our own open and close of a dongle only rebind its interface, which is no such event. Lives on
// the UI thread.
class TUsbMonitor : public QObject {
    Q_OBJECT

public:
    // How long the bus must be quiet before a notice goes out.
    static constexpr int kSettleMs = 250;

    explicit TUsbMonitor(QObject* parent = nullptr);
    ~TUsbMonitor() override;

    // False where the system has no udev to listen to: devices coming and going then go unnoticed.
    bool Available() const { return fNotifier != nullptr; }
    // One device event as udev reports it; the monitor's own reads come here, and so can a test's.
    void DeviceEvent(const QByteArray& action, const QByteArray& devType, const QByteArray& product);

Q_SIGNALS:
    // A port device arrived or left.
    void DeviceChanged(TDeviceChange change);

private:
    void readDevices();

    udev* fUdev = nullptr;
    udev_monitor* fMonitor = nullptr;
    std::unique_ptr<QSocketNotifier> fNotifier;
    QTimer fSettle;
    TDeviceChange fPending;
};
