#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "vistel2d/src/math/real.hpp"

namespace korvath2d {

using vistel2d::Real;

// The host passes 64-bit floats; the engine computes in `Real`. Narrowing rounds to nearest and
// a value beyond `Real`'s range becomes infinite, as IEEE 754 conversions do.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<Real>::is_iec559,
              "host numbers are narrowed by IEEE 754 conversion");

inline Real narrow(double value) { return static_cast<Real>(value); }

// Finite once narrowed: a finite double beyond `Real`'s range is refused too.
inline bool finite(double value) { return std::isfinite(narrow(value)); }

// Half the smallest positive `Real`: a double above it narrows to a positive `Real`, while 2⁻¹⁵⁰
// itself rounds to zero. Compared in 64 bits.
inline constexpr double HALF_SMALLEST_REAL = 0x1p-150;

inline bool positive_after_narrowing(double value) { return value > HALF_SMALLEST_REAL; }

// Every value finite once narrowed.
template <class... Values>
bool all_finite(Values... values) {
    return (finite(values) && ...);
}

// The body kinds of kv_body.
inline constexpr std::uint32_t KIND_BOX = 0;
inline constexpr std::uint32_t KIND_DISC = 1;

// The checks of the calls that take numbers, shared by every library behind the C interface.
// Compared in 64 bits.

// kv_create: gravity finite, a time step that stays positive once narrowed.
inline bool world_arguments_accepted(double gx, double gy, double dt) {
    return all_finite(gx, gy, dt) && positive_after_narrowing(dt);
}

// kv_body, in order: every number finite, both sizes positive (a disc's b too, though it has no
// use for it), mass and friction not negative, a known kind, restitution in [0, 1].
inline bool body_arguments_accepted(std::uint32_t kind, double x, double y, double a, double b, double mass,
                                    double friction, double restitution) {
    if (!all_finite(x, y, a, b, mass, friction, restitution)) return false;
    if (!positive_after_narrowing(a) || !positive_after_narrowing(b)) return false;
    if (!(mass >= 0.0) || !(friction >= 0.0) || kind > KIND_DISC) return false;
    return restitution >= 0.0 && restitution <= 1.0;
}

// kv_damping: finite, not negative.
inline bool damping_accepted(double damping) { return finite(damping) && damping >= 0.0; }

// kv_release: a mass that stays positive once narrowed.
inline bool released_mass_accepted(double mass) { return finite(mass) && positive_after_narrowing(mass); }

// A mass as the engine takes it: one that narrows to a subnormal `Real` counts as 0, as one that
// narrows to 0 does. Its inverse would exceed `Real`'s range, and the solver, which runs with
// denormals read as zero, would take it for 0 anyway.
inline Real narrow_mass(double mass) {
    const Real m = narrow(mass);
    return m > 0.0f && m < std::numeric_limits<Real>::min() ? 0.0f : m;
}

}  // namespace korvath2d
