#include "console/display_loss.h"

#include <QGuiApplication>

#include <atomic>
#include <cstdlib>

#include <xcb/xcb.h>

namespace {
std::atomic<TDisplayLoss*> gArmed{nullptr};

// Whether the program's display connection has broken, which is when Qt calls exit.
bool displayBroken()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->connection() && xcb_connection_has_error(x11->connection()) != 0;
}
} // namespace

TDisplayLoss::TDisplayLoss(std::function<void()> onLoss)
    : fOnLoss(std::move(onLoss))
    , fThread(std::this_thread::get_id())
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    // Registered once, as late as the first window asks: exit runs the handlers registered after this one (the
    // destructors of objects made since) first, so the fewer there are, the more of Qt is still whole for it.
    static const bool registered = std::atexit(&TDisplayLoss::atExit) == 0;
    if (registered)
        gArmed.store(this);
}

TDisplayLoss::~TDisplayLoss()
{
    Disarm();
}

void TDisplayLoss::Disarm()
{
    TDisplayLoss* self = this;
    gArmed.compare_exchange_strong(self, nullptr);
}

void TDisplayLoss::atExit()
{
    TDisplayLoss* armed = gArmed.exchange(nullptr);
    if (armed && std::this_thread::get_id() == armed->fThread && displayBroken())
        armed->fOnLoss();
}
