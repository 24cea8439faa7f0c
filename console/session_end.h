#pragma once

#include <QObject>

#include <array>
#include <csignal>

class QSocketNotifier;

// Turns the ways a session ends the program from outside into one request on the UI thread: SIGTERM (a
// desktop logout, a service stop), SIGHUP (the terminal closed), SIGINT (Ctrl+C) and the session manager's
// commit request. The signal handlers only write a byte to a socket pair; a notifier on the other end
// raises EndRequested, so nothing unsafe runs inside a handler. One at a time: the handlers it replaced come
// back when it goes.
class TSessionEnd : public QObject {
    Q_OBJECT

public:
    explicit TSessionEnd(QObject* parent = nullptr);
    ~TSessionEnd() override;

Q_SIGNALS:
    void EndRequested();

private:
    void takeSignals();

    std::array<int, 2> fPair{-1, -1};
    QSocketNotifier* fNotifier = nullptr;
    std::array<struct sigaction, 3> fPrevious{};
};
