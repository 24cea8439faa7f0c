#include "console/close_request_filter.h"

#include <QWidget>

#include <windows.h>

void TCloseRequestFilter::prepare()
{
    // WM_CLOSE needs nothing looked up.
}

bool TCloseRequestFilter::isCloseRequest(const QByteArray& eventType, void* message) const
{
    if (eventType != "windows_generic_MSG")
        return false;
    const auto* msg = static_cast<const MSG*>(message);
    return msg->message == WM_CLOSE && reinterpret_cast<WId>(msg->hwnd) == fWindow.internalWinId() &&
           fWindow.internalWinId() != 0;
}
