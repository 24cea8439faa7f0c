#include "console/session_end.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr std::array<int, 3> kEndSignals{SIGTERM, SIGHUP, SIGINT};

// The write end of the socket pair, read by the handler; lock-free, so safe to read inside it.
std::atomic<int> gSignalWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onEndSignal(int signal)
{
    // Only async-signal-safe calls here; the socket does not block, and a full one already has a request.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(gSignalWriteEnd.load(), &byte, 1);
    errno = savedErrno;
}
} // namespace

TSessionEnd::TSessionEnd(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fPair.data()) != 0) {
        qWarning("Cannot watch for the end of the session: %s", qPrintable(qt_error_string(errno)));
        fPair = {-1, -1};
    } else {
        gSignalWriteEnd.store(fPair[1]);
        fNotifier = new QSocketNotifier(fPair[0], QSocketNotifier::Read, this);
        connect(fNotifier, &QSocketNotifier::activated, this, &TSessionEnd::takeSignals);
        struct sigaction action {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kEndSignals.size(); ++i)
            ::sigaction(kEndSignals[i], &action, &fPrevious[i]);
    }
    // At logout the session manager asks the program to keep its data before it ends it.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, &TSessionEnd::EndRequested);
}

TSessionEnd::~TSessionEnd()
{
    if (fPair[0] < 0)
        return;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i)
        ::sigaction(kEndSignals[i], &fPrevious[i], nullptr);
    gSignalWriteEnd.store(-1);
    delete fNotifier;
    ::close(fPair[0]);
    ::close(fPair[1]);
}

void TSessionEnd::takeSignals()
{
    std::array<unsigned char, 16> bytes{};
    bool any = false;
    while (::read(fPair[0], bytes.data(), bytes.size()) > 0)
        any = true;
    if (any)
        Q_EMIT EndRequested();
}
