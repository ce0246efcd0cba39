#include "timing/clock.h"

#include <chrono>
#include <cmath>
#include <limits>

qint64 SteadyClock::nowNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace elapsed {
namespace {

qint32 roundClamped(double value) {
    // nearbyint rounds in the current mode, which is to nearest with ties to even.
    const double rounded = std::nearbyint(value);
    if (rounded >= std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (rounded <= std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(rounded);
}

}  // namespace

qint32 roundedMs(qint64 fromNs, qint64 toNs) { return roundClamped(double(toNs - fromNs) / 1e6); }

qint32 roundedSeconds(qint64 fromNs, qint64 toNs) {
    return roundClamped(double(toNs - fromNs) / 1e9);
}

}  // namespace elapsed
