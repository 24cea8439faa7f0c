/*
 * Turns udev events and Windows device-change messages into arrivals and removals of the dongle
 * chips, and debounces them in TUsbMonitor. Each decoder leaves the event at its default unless
 * the action or code matches, and marks the kind a port only for the FTDI vendor with a listed
 * product. Notice drops anything that is not a port arrival or removal, keeps the latest one and
 * restarts the single-shot settle timer, so a burst yields one DeviceChanged carrying its last
 * event.
 */
#include "engine/usb_monitor.h"

#include "transport/d2xx_unit.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
constexpr int kHex = 16;
// Windows' device-change events (DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE).
constexpr std::uint32_t kDeviceArrival = 0x8000;
constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;

bool isDongleChip(uint vendor, uint product)
{
    return vendor == ft::kVendorId &&
           std::find(ft::kProductIds.begin(), ft::kProductIds.end(), product) != ft::kProductIds.end();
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
    // A PRODUCT such as "403/6001/600" splits into three parts; any other count, or a part that is
    // not hexadecimal, leaves its read flag false, so the device is not a port.
    const uint vendor = ids.size() == 3 ? ids[0].toUInt(&vendorRead, kHex) : 0;
    const uint model = ids.size() == 3 ? ids[1].toUInt(&productRead, kHex) : 0;
    if (devType == "usb_device" && vendorRead && productRead && isDongleChip(vendor, model))
        change.Kind = TDeviceKind::dkPort;
    return change;
}

TDeviceChange deviceChangeOfInterface(std::uint32_t event, QStringView interfaceName)
{
    TDeviceChange change;
    if (event == kDeviceArrival)
        change.Event = TDeviceEvent::deArrival;
    else if (event == kDeviceRemoveComplete)
        change.Event = TDeviceEvent::deRemoval;

    // The whole device, "USB#VID_vvvv&PID_pppp#"; an interface of a composite chip (FT2232) carries "&MI_nn" after
    // the product and is no device of its own.
    static const QRegularExpression device(QStringLiteral("^\\\\\\\\[?.]\\\\USB#VID_([0-9A-F]{4})&PID_([0-9A-F]{4})#"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = device.match(interfaceName.toString());
    // A failed toUInt gives 0, which cannot match the vendor; the pattern already limits both
    // captures to four hexadecimal digits.
    if (match.hasMatch() &&
        isDongleChip(match.capturedView(1).toUInt(nullptr, kHex), match.capturedView(2).toUInt(nullptr, kHex)))
        change.Kind = TDeviceKind::dkPort;
    return change;
}

TUsbMonitor::TUsbMonitor(QObject* parent)
    : QObject(parent)
{
    fSettle.setSingleShot(true);
    fSettle.setInterval(kSettleMs);
    connect(&fSettle, &QTimer::timeout, this, [this] { Q_EMIT DeviceChanged(fPending); });
    fWatch = watchDevices(*this);
}

TUsbMonitor::~TUsbMonitor() = default;

bool TUsbMonitor::Available() const
{
    return fWatch != nullptr;
}

void TUsbMonitor::Notice(const TDeviceChange& change)
{
    if (change.Kind != TDeviceKind::dkPort || change.Event == TDeviceEvent::deOther)
        return;
    fPending = change;
    fSettle.start();
}
