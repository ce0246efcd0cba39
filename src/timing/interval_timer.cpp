/*
 * Both setters store their value and leave starting or stopping the one QTimer to apply(), whose
 * timeouts go out as tick.
 */
#include "timing/interval_timer.h"

IntervalTimer::IntervalTimer(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &IntervalTimer::tick);
}

void IntervalTimer::setEnabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    apply();
}

void IntervalTimer::setInterval(int ms) {
    if (ms == interval_)
        return;
    interval_ = ms;
    apply();
}

void IntervalTimer::apply() {
    // A QTimer started with 0 would fire on every pass of the event loop.
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);  // (re)starts the period
    else
        timer_.stop();
}
