/*
 * Checks the table from speed codes to labels and timer intervals, and the rounding of the time
 * between two nanosecond readings to whole milliseconds or seconds.
 */
#include "timing/clock.h"
#include "timing/rate_table.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(RateTable, EveryCodeGivesItsLabelAndInterval) {
    struct Case {
        int code;
        const char* label;
        int interval;
    };
    const Case cases[] = {
        {7, "30 FPS", 33}, {6, "15 FPS", 66}, {5, "10 FPS", 100}, {4, "8 FPS", 120},
        {3, "6 FPS", 150}, {2, "4 FPS", 250}, {1, "2 FPS", 500},
        {0, "10 FPS", 100}, {-1, "10 FPS", 100}, {8, "10 FPS", 100},
        {std::numeric_limits<int>::min(), "10 FPS", 100}, {std::numeric_limits<int>::max(), "10 FPS", 100},
    };
    for (const auto& c : cases) {
        // Codes 1 to 7 have rows of their own; those outside, up to the limits of int, must fall
        // back to 10 FPS and 100 ms.
        const rate_table::Rate rate = rate_table::forCode(c.code);
        EXPECT_STREQ(rate.label, c.label) << c.code;
        EXPECT_EQ(rate.intervalMs, c.interval) << c.code;
    }
}

TEST(Elapsed, RoundsHalfToEven) {
    // A start other than 0 shows that the difference is rounded, not the end reading.
    const qint64 start = 5'000'000'000;
    struct Case {
        qint64 elapsedNs;
        qint32 ms;
        qint32 seconds;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1'600'000'000, 1600, 2},
        {1'400'000'000, 1400, 1},
        {500'000'000, 500, 0},        // half a second rounds to the even 0
        {1'500'000'000, 1500, 2},     // and to the even 2
        {2'500'000'000, 2500, 2},
        {1'500'000, 2, 0},            // 1.5 ms -> 2
        {2'500'000, 2, 0},            // 2.5 ms -> 2
        {2'499'999, 2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(elapsed::roundedMs(start, start + c.elapsedNs), c.ms) << c.elapsedNs;
        EXPECT_EQ(elapsed::roundedSeconds(start, start + c.elapsedNs), c.seconds) << c.elapsedNs;
    }
}

TEST(Elapsed, ClampsToThe32BitRange) {
    // A year is 31,536,000,000 ms, far above the 32-bit maximum of 2,147,483,647. The LL suffix
    // makes the product itself 64 bits wide.
    const qint64 year = 365LL * 24 * 3600 * 1'000'000'000;
    EXPECT_EQ(elapsed::roundedMs(0, year), std::numeric_limits<qint32>::max());
    EXPECT_EQ(elapsed::roundedMs(year, 0), std::numeric_limits<qint32>::min());
}

}  // namespace
