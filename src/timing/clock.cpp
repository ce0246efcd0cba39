#include "timing/clock.h"

#include "base/int32.h"

#include <chrono>
#include <cmath>

qint64 SteadyClock::nowNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace elapsed {
namespace {

qint32 roundClamped(double value) {
    // nearbyint rounds in the current mode, which is to nearest with ties to even.
    return int32::clamped(std::nearbyint(value));
}

}  // namespace

qint32 roundedMs(qint64 fromNs, qint64 toNs) { return roundClamped(double(toNs - fromNs) / 1e6); }

qint32 roundedSeconds(qint64 fromNs, qint64 toNs) {
    return roundClamped(double(toNs - fromNs) / 1e9);
}

}  // namespace elapsed
