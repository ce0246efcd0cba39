/*
 * Shows that ticks need both halves, an enabled timer and a nonzero interval, by waiting in real
 * time on a spy of the tick signal.
 */
#include "timing/interval_timer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(IntervalTimer, TicksOnlyWhileEnabledWithAnInterval) {
    IntervalTimer timer;
    QSignalSpy ticks(&timer, &IntervalTimer::tick);
    timer.setEnabled(true);  // interval 0: never ticks
    EXPECT_FALSE(ticks.wait(150));

    timer.setInterval(10);
    EXPECT_TRUE(ticks.wait(5000));

    timer.setEnabled(false);
    ticks.clear();
    EXPECT_FALSE(ticks.wait(150));
    EXPECT_EQ(timer.interval(), 10);
}

}  // namespace
