#pragma once

#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

// An item with a priority, for best-first queues. Entries are ordered by priority alone:
// equal priorities, or a NaN on either side, compare neither greater nor smaller.
template <class T>
struct WeightedValue {
    T item{};
    Real priority = 0.0f;

    friend constexpr bool operator<(const WeightedValue& a, const WeightedValue& b) { return a.priority < b.priority; }
    friend constexpr bool operator>(const WeightedValue& a, const WeightedValue& b) { return a.priority > b.priority; }
};

}  // namespace vistel2d
