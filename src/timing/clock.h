#pragma once
// The wall clock of the No-Video counter. It is monotonic, so a run across midnight keeps
// counting; tests swap in a clock they set by hand.
#include <QtGlobal>

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds since some fixed point; never goes back.
    virtual qint64 nowNs() const = 0;
};

class SteadyClock : public Clock {
public:
    qint64 nowNs() const override;
};

namespace elapsed {
// Time between two clock readings, rounded half to even, clamped to the 32-bit range.
qint32 roundedMs(qint64 fromNs, qint64 toNs);
qint32 roundedSeconds(qint64 fromNs, qint64 toNs);
}  // namespace elapsed
