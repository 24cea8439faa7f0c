#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

class QWidget;

// On X11 a window blocked by a message box never hears the window manager's close request: Qt drops it. At
// the end of a session (or when the operator closes the main window from the task bar) the program must
// still close and save, so this filter takes that request for one window while a box blocks it and hands it
// to `onClose`, on the UI thread, after the event. Where the display is not X11 it does nothing.
class TX11CloseFilter : public QAbstractNativeEventFilter {
public:
    TX11CloseFilter(QWidget& window, std::function<void()> onClose);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget& fWindow;
    std::function<void()> fOnClose;
    std::uint32_t fProtocolsAtom = 0;
    std::uint32_t fDeleteWindowAtom = 0;
};
