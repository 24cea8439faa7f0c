// The end of a session on Windows: WM_QUERYENDSESSION and WM_ENDSESSION, seen by a native event filter before Qt
// answers them, and the console's control events. Closing the main window saves synchronously, so the request
// has been carried out by the time the system hears the answer.
#include "console/session_end.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

#include <utility>

namespace {
class TWindowsListener;
// The listener of this process, touched on the UI thread only; the console handler reaches it through a call
// queued to that thread.
TWindowsListener* gListener = nullptr;

BOOL WINAPI onConsoleControl(DWORD event);

class TWindowsListener final : public TSessionEnd::TListener, public QAbstractNativeEventFilter {
public:
    explicit TWindowsListener(TSessionEnd& sessionEnd)
        : fSessionEnd(sessionEnd)
        , fPrevious(std::exchange(gListener, this))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
    }
    ~TWindowsListener() override
    {
        ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
        gListener = fPrevious;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
            return false;
        const auto* msg = static_cast<const MSG*>(message);
        // Every top-level window hears the query; the first one is enough, the main window ignores the rest. An
        // end of session that was cancelled after all (WM_ENDSESSION with FALSE) has nothing more to undo.
        if (msg->message == WM_QUERYENDSESSION || (msg->message == WM_ENDSESSION && msg->wParam != FALSE))
            Request();
        // Qt answers the messages itself.
        return false;
    }

    void Request() { Q_EMIT fSessionEnd.EndRequested(); }

private:
    TSessionEnd& fSessionEnd;
    TWindowsListener* fPrevious;
};

BOOL WINAPI onConsoleControl(DWORD event)
{
    // Runs on a thread the system makes for the event.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return FALSE;
    const auto request = [] {
        if (gListener)
            gListener->Request();
    };
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        QMetaObject::invokeMethod(application, request, Qt::QueuedConnection);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends as soon as this returns: wait until the window has closed and saved. The system
        // itself bounds the wait (five seconds for a console closed).
        QMetaObject::invokeMethod(application, request, Qt::BlockingQueuedConnection);
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

std::unique_ptr<TSessionEnd::TListener> listenForSessionEnd(TSessionEnd& sessionEnd)
{
    return std::make_unique<TWindowsListener>(sessionEnd);
}
