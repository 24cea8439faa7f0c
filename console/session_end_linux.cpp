// The end of a session on Linux: SIGTERM, SIGHUP and SIGINT. The signal handlers only write a byte to a socket
// pair; a notifier on the other end raises the request, so nothing unsafe runs inside a handler.
#include "console/session_end.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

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
class TSignalListener final : public TSessionEnd::TListener {
public:
    TSignalListener(TSessionEnd& sessionEnd, const std::array<int, 2>& pair)
        : fPair(pair)
        , fNotifier(fPair[0], QSocketNotifier::Read)
    {
        QObject::connect(&fNotifier, &QSocketNotifier::activated, &sessionEnd, [this, &sessionEnd] {
            if (takeSignals())
                Q_EMIT sessionEnd.EndRequested();
        });
        fPreviousWriteEnd = gSignalWriteEnd.exchange(fPair[1]);
        struct sigaction action {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kEndSignals.size(); ++i)
            ::sigaction(kEndSignals[i], &action, &fPrevious[i]);
    }
    ~TSignalListener() override
    {
        for (std::size_t i = 0; i < kEndSignals.size(); ++i)
            ::sigaction(kEndSignals[i], &fPrevious[i], nullptr);
        // The listener this one replaced hears the signals again.
        gSignalWriteEnd.store(fPreviousWriteEnd);
        fNotifier.setEnabled(false);
        ::close(fPair[0]);
        ::close(fPair[1]);
    }

private:
    bool takeSignals()
    {
        std::array<unsigned char, 16> bytes{};
        bool any = false;
        while (::read(fPair[0], bytes.data(), bytes.size()) > 0)
            any = true;
        return any;
    }

    std::array<int, 2> fPair;
    QSocketNotifier fNotifier;
    std::array<struct sigaction, 3> fPrevious{};
    int fPreviousWriteEnd = -1;
};
} // namespace

std::unique_ptr<TSessionEnd::TListener> listenForSessionEnd(TSessionEnd& sessionEnd)
{
    std::array<int, 2> pair{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair.data()) != 0) {
        qWarning("Cannot watch for the end of the session: %s", qPrintable(qt_error_string(errno)));
        return nullptr;
    }
    return std::make_unique<TSignalListener>(sessionEnd, pair);
}
