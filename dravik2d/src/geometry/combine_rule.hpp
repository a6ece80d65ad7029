#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// How two colliders' friction (or restitution) coefficients combine. Of the two colliders' rules
// the one with the larger code applies: Max beats Product beats Min beats Mean.
enum class CombineRule : std::uint8_t {
    // (a + b) / 2
    Mean = 0,
    Min = 1,
    // a · b
    Product = 2,
    Max = 3,
};

// The coefficient of a pair from each collider's coefficient and rule. Min and Max ignore a NaN
// operand and return the other one.
inline Real combine_coefficients(Real a, CombineRule rule_a, Real b, CombineRule rule_b) {
    switch (rule_a > rule_b ? rule_a : rule_b) {
        case CombineRule::Mean: return (a + b) * 0.5f;
        case CombineRule::Min: return std::fmin(a, b);
        case CombineRule::Product: return a * b;
        case CombineRule::Max: return std::fmax(a, b);
    }
    return (a + b) * 0.5f;  // no other code is ever stored
}

inline std::ostream& operator<<(std::ostream& os, CombineRule r) {
    switch (r) {
        case CombineRule::Mean: return os << "Mean";
        case CombineRule::Min: return os << "Min";
        case CombineRule::Product: return os << "Product";
        case CombineRule::Max: return os << "Max";
    }
    return os << static_cast<int>(r);
}

}  // namespace dravik2d
