#pragma once
// An interval timer with the rules the transport relies on: it ticks every Interval ms while
// Enabled; an interval of 0 never ticks; setting a different interval while it runs restarts
// the period, and setting the interval it already has changes nothing.
#include <QObject>
#include <QTimer>

class IntervalTimer : public QObject {
    Q_OBJECT
public:
    explicit IntervalTimer(QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    int interval() const { return interval_; }
    void setInterval(int ms);

signals:
    void tick();

private:
    void apply();

    QTimer timer_;
    bool enabled_ = false;
    int interval_ = 0;
};
