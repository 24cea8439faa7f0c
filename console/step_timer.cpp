#include "console/step_timer.h"

#include <QTimer>

#include <chrono>

TStepTimer::TStepTimer(QObject* parent)
    : QObject(parent)
    , fTimer(new QTimer(this))
{
    fTimer->setSingleShot(true);
    fTimer->setTimerType(Qt::PreciseTimer);
    connect(fTimer, &QTimer::timeout, this, &TStepTimer::due);
}

void TStepTimer::setInterval(int milliseconds)
{
    fInterval = milliseconds;
    if (isActive())
        start();
}

void TStepTimer::start()
{
    fSchedule.Start(TStepSchedule::Clock::now(), std::chrono::milliseconds(fInterval));
    arm();
}

void TStepTimer::stop()
{
    fTimer->stop();
}

bool TStepTimer::isActive() const
{
    return fTimer->isActive();
}

void TStepTimer::arm()
{
    // Rounded up, so that a tick never comes before its deadline.
    fTimer->start(std::chrono::ceil<std::chrono::milliseconds>(fSchedule.Remaining(TStepSchedule::Clock::now())));
}

void TStepTimer::due()
{
    // The next deadline is set before the tick is handled: the handler may stop the timer or give it a new
    // period, which then counts from now.
    fSchedule.Stepped(TStepSchedule::Clock::now());
    arm();
    Q_EMIT timeout();
}
