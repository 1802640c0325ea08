#pragma once
// Turning computed window geometry (64-bit reals) into the framework's pixel integers: rounded to the
// nearest whole number, halves away from zero, then held to the integer type's range; a value that is
// not a number becomes 0.
#include <cmath>
#include <limits>

namespace lumenook_desktop_lib::commands {

template <class I>
I round_pixels(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(rounded);
}

}  // namespace lumenook_desktop_lib::commands
