#pragma once

#include "model/chaser.h"

#include <QObject>

class QTimer;

// A periodic timer on the UI thread whose ticks keep to a grid of deadlines one period apart (TStepSchedule):
// a tick handled late is followed by the next one on time, and one so late that the next is due already by
// that next one at once. Like a QTimer, setting a new interval while it runs, and starting it again, restart
// the countdown.
class TStepTimer : public QObject {
    Q_OBJECT

public:
    explicit TStepTimer(QObject* parent = nullptr);

    // The period, in milliseconds.
    void setInterval(int milliseconds);
    int interval() const { return fInterval; }

    void start();
    void stop();
    bool isActive() const;

Q_SIGNALS:
    void timeout();

private:
    void arm();
    void due();

    QTimer* fTimer;
    TStepSchedule fSchedule;
    int fInterval = 0;
};
