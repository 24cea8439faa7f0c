#pragma once

#include <QObject>

#include <memory>

// Turns the ways a session ends the program from outside into one request on the UI thread, so the main window
// closes and saves as its close button does. Linux: SIGTERM (a desktop logout, a service stop), SIGHUP (the
// terminal closed) and SIGINT (Ctrl+C). Windows: the end of the session (WM_QUERYENDSESSION, WM_ENDSESSION) and
// the console's control events (Ctrl+C, Ctrl+Break, its window closed, logoff, shutdown). Both: the session
// manager's commit request. One at a time: what it replaced comes back when it goes.
class TSessionEnd : public QObject {
    Q_OBJECT

public:
    explicit TSessionEnd(QObject* parent = nullptr);
    ~TSessionEnd() override;

    // The system's own listener, one per platform; it raises EndRequested on the UI thread, and stops listening
    // when it goes.
    class TListener {
    public:
        TListener() = default;
        virtual ~TListener() = default;
        TListener(const TListener&) = delete;
        TListener& operator=(const TListener&) = delete;
    };

Q_SIGNALS:
    void EndRequested();

private:
    std::unique_ptr<TListener> fListener;
};

// Starts the system's listener for `sessionEnd`; null where none could be set up (the program then still ends
// the usual ways).
std::unique_ptr<TSessionEnd::TListener> listenForSessionEnd(TSessionEnd& sessionEnd);
