#pragma once

#include <compare>

#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

// A float sort key with a total order: numbers by value (−0 equal to +0), every NaN equal to every
// other NaN and after every number. Plain `<` on floats is no strict weak order once a NaN appears,
// and sorting with it is undefined.
struct OrderedReal {
    Real value = 0.0f;

    friend constexpr std::weak_ordering operator<=>(OrderedReal a, OrderedReal b) {
        const bool a_nan = a.value != a.value;
        const bool b_nan = b.value != b.value;
        if (a_nan && b_nan) return std::weak_ordering::equivalent;
        if (a_nan) return std::weak_ordering::greater;
        if (b_nan) return std::weak_ordering::less;
        if (a.value < b.value) return std::weak_ordering::less;
        if (b.value < a.value) return std::weak_ordering::greater;
        return std::weak_ordering::equivalent;
    }
    friend constexpr bool operator==(OrderedReal a, OrderedReal b) { return (a <=> b) == 0; }
};

}  // namespace vistel2d
