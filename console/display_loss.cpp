#include "console/display_loss.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<TDisplayLoss*> gArmed{nullptr};
} // namespace

TDisplayLoss::TDisplayLoss(std::function<void()> onLoss)
    : fOnLoss(std::move(onLoss))
    , fThread(std::this_thread::get_id())
{
    if (!displayCanBreak())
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
