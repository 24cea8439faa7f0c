// Device events from Windows: a hidden message-only window registered for the arrival and removal of USB
// devices. It belongs to the monitor, not to a widget: Qt may replace a top-level window's native handle (on a
// change of flags or screen), which would drop the registration, and the engine has no window of its own.
#include "engine/usb_monitor_windows.h"
#include "engine/usb_monitor.h"

#include <windows.h>

#include <dbt.h>
#include <initguid.h>
#include <usbiodef.h>

#include <cwchar>

namespace {
// The interface path of a DEV_BROADCAST_DEVICEINTERFACE_W, bounded by the size the header states.
QStringView interfaceName(const DEV_BROADCAST_DEVICEINTERFACE_W& broadcast)
{
    constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (broadcast.dbcc_size <= kNameOffset)
        return {};
    const std::size_t room = (broadcast.dbcc_size - kNameOffset) / sizeof(wchar_t);
    return QStringView(broadcast.dbcc_name, static_cast<qsizetype>(::wcsnlen(broadcast.dbcc_name, room)));
}

LRESULT CALLBACK watchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* monitor = reinterpret_cast<TUsbMonitor*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_DEVICECHANGE && monitor && lParam != 0 &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            const auto& broadcast = *reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
            monitor->Notice(deviceChangeOfInterface(static_cast<std::uint32_t>(wParam), interfaceName(broadcast)));
        }
        return TRUE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

ATOM registerWatchClass()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = watchProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kDeviceWatchWindowClass;
    return ::RegisterClassExW(&windowClass);
}
class TWindowWatch final : public TDeviceWatch {
public:
    TWindowWatch(HWND window, HDEVNOTIFY registration)
        : fWindow(window)
        , fRegistration(registration)
    {
    }
    ~TWindowWatch() override
    {
        ::UnregisterDeviceNotification(fRegistration);
        ::DestroyWindow(fWindow);
    }

private:
    HWND fWindow;
    HDEVNOTIFY fRegistration;
};
} // namespace

std::unique_ptr<TDeviceWatch> watchDevices(TUsbMonitor& monitor)
{
    static const ATOM windowClass = registerWatchClass();
    if (windowClass == 0)
        return nullptr;
    // Messages reach it through the thread's message loop, which Qt's event loop runs.
    HWND window = ::CreateWindowExW(0, kDeviceWatchWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (!window)
        return nullptr;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&monitor));

    // Whole USB devices only: what the dongle list cares about is a chip plugged in or out.
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
    HDEVNOTIFY registration = ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!registration) {
        ::DestroyWindow(window);
        return nullptr;
    }
    return std::make_unique<TWindowWatch>(window, registration);
}
