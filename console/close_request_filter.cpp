/*
 * Lets the close request through unless a modal widget other than the window is active; then it
 * consumes the event and queues onClose on the window.
 */
#include "console/close_request_filter.h"

#include <QApplication>
#include <QWidget>

TCloseRequestFilter::TCloseRequestFilter(QWidget& window, std::function<void()> onClose)
    : fWindow(window)
    , fOnClose(std::move(onClose))
{
    prepare();
}

bool TCloseRequestFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!isCloseRequest(eventType, message))
        return false;
    // An unblocked window closes the usual way.
    QWidget* box = QApplication::activeModalWidget();
    if (!box || box == &fWindow)
        return false;
    QMetaObject::invokeMethod(&fWindow, fOnClose, Qt::QueuedConnection);
    // Returning true keeps Qt from acting on the event.
    return true;
}
