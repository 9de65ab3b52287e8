#pragma once

// Conversions from floating point to integers (and to single precision) that are defined for every
// input: converting a value outside the target's range is undefined in C++, and such values can come
// from a peer.

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace Numbers {

// The nearest integer, halves away from zero, clamped to the type's range; none for NaN.
template <std::integral Int>
std::optional<Int> roundedSaturating(double value)
{
    if (std::isnan(value))
        return std::nullopt;
    const double rounded = std::round(value);
    // The bounds as doubles: the lowest is exact (a power of two), the highest rounds up to the next
    // power of two, so a value that reaches it is out of range.
    constexpr double lowest = double(std::numeric_limits<Int>::lowest());
    constexpr double highest = double(std::numeric_limits<Int>::max());
    if (rounded <= lowest)
        return std::numeric_limits<Int>::lowest();
    if (rounded >= highest)
        return std::numeric_limits<Int>::max();
    return Int(rounded);
}

// The nearest single-precision value, clamped to the largest finite ones: converting a double beyond
// float's range is undefined as well. NaN and the infinities pass through unchanged.
inline float toFloatSaturating(double value)
{
    if (!std::isfinite(value))
        return float(value);
    constexpr double highest = std::numeric_limits<float>::max();
    if (value > highest)
        return std::numeric_limits<float>::max();
    if (value < -highest)
        return -std::numeric_limits<float>::max();
    return float(value);
}

} // namespace Numbers
