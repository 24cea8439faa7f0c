// The USB dongles on the main window's side: devices plugged in and out handed to the dongle list.
#include "console/main_form.h"

#include "engine/data_module.h"
#include "engine/usb_monitor.h"

void TfmMain::createDeviceWatch()
{
    // Without the driver there is no list for a device to change.
    if (!dm.DriverLoaded())
        return;
    fUsbMonitor = new TUsbMonitor(this);
    fUsbMonitor->setObjectName(QStringLiteral("usbMonitor"));
    connect(fUsbMonitor, &TUsbMonitor::DeviceChanged, this, &TfmMain::WMDeviceChange);
    if (!fUsbMonitor->Available()) {
        dm.LogFile().Add(QStringLiteral("Dongle List"),
                         QStringLiteral("udev is not running: dongles plugged in or out are not noticed. Refresh "
                                        "the dongle list by hand."),
                         TLogSeverity::Warning);
    }
}

void TfmMain::WMDeviceChange(const TDeviceChange& change)
{
    if (dm.DriverLoaded() && dm.Settings().ConnectionType() == TConnectionType::ctDMX)
        dm.DongleList().USBDeviceChanged(change);
}
