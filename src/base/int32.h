#pragma once
// 32-bit integer arithmetic of the two kinds the program needs: the tables and charts count in
// 32 bits that wrap around, as their numbers always have; readings of wider values (clock
// times, media lengths) are clamped into the 32-bit range instead.
#include <QtGlobal>
#include <cstdint>
#include <limits>

namespace int32 {

inline qint32 wrappingAdd(qint32 a, qint32 b) { return static_cast<qint32>(std::uint32_t(a) + std::uint32_t(b)); }
inline qint32 wrappingSub(qint32 a, qint32 b) { return static_cast<qint32>(std::uint32_t(a) - std::uint32_t(b)); }
inline qint32 wrappingMul(qint32 a, qint32 b) { return static_cast<qint32>(std::uint32_t(a) * std::uint32_t(b)); }

// The nearest 32-bit value; works for floating-point values too, which must not be converted
// to an integer type they do not fit.
template <typename T>
qint32 clamped(T value) {
    constexpr qint32 lowest = std::numeric_limits<qint32>::min();
    constexpr qint32 highest = std::numeric_limits<qint32>::max();
    if (value >= static_cast<T>(highest))
        return highest;
    if (value <= static_cast<T>(lowest))
        return lowest;
    return static_cast<qint32>(value);
}

}  // namespace int32
