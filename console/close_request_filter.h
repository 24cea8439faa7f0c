#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

class QWidget;

// A window blocked by a message box never hears the window system's close request: Qt drops it. At the end of a
// session (or when the operator closes the main window from the task bar) the program must still close and save,
// so this filter takes that request for one window while a box blocks it and hands it to `onClose`, on the UI
// thread, after the event. The request is X11's WM_DELETE_WINDOW on Linux (elsewhere than X11 it does nothing)
// and WM_CLOSE on Windows.
class TCloseRequestFilter : public QAbstractNativeEventFilter {
public:
    TCloseRequestFilter(QWidget& window, std::function<void()> onClose);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // Whether the native event is the close request for the window; one per platform.
    bool isCloseRequest(const QByteArray& eventType, void* message) const;
    // What the platform needs to tell the request: X11's atoms; unused on Windows.
    void prepare();

    QWidget& fWindow;
    std::function<void()> fOnClose;
    std::uint32_t fProtocolsAtom = 0;
    std::uint32_t fDeleteWindowAtom = 0;
};
