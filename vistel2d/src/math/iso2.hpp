/*
 * Rigid 2D transform pairing a Rot2 with a translation. Composition, inversion and mapping of
 * points or vectors all assume the rotation has unit length, since its inverse is taken as (c,
 * −s).
 */
#pragma once

#include <cmath>
#include <ostream>

#include "vistel2d/src/math/rot2.hpp"

namespace vistel2d {

// Rigid transform: a rotation followed by a translation. Points are moved by both,
// directions by the rotation only.
struct Iso2 {
    Rot2 rotation{};
    Vec2 translation{};

    static constexpr Iso2 identity() { return {}; }
    static constexpr Iso2 from_translation(Vec2 t) { return {Rot2::identity(), t}; }
    // Takes the translation first, then the angle, which Rot2::from_angle turns into (cos, sin).
    static Iso2 new_(Vec2 t, Real angle) { return {Rot2::from_angle(angle), t}; }

    constexpr Vec2 transform_point(Vec2 p) const { return rotation * p + translation; }
    constexpr Vec2 transform_vector(Vec2 v) const { return rotation * v; }
    constexpr Vec2 inverse_transform_point(Vec2 p) const {
        // Undoes the steps in reverse order: translation first, then rotation. With a 90° rotation
        // and translation (1, 0), the point (0, 1) becomes (−1, 1), then (1, 1).
        return rotation.inverse_transform_vector(p - translation);
    }
    constexpr Vec2 inverse_transform_vector(Vec2 v) const { return rotation.inverse_transform_vector(v); }

    constexpr Iso2 inverse() const {
        Rot2 r = rotation.inverse();
        // The translation must be rotated back as well, giving −(R⁻¹·t), so that inverse() * self
        // yields the identity up to rounding.
        return {r, -(r * translation)};
    }
    // (a * b) applies b first, then a.
    constexpr Iso2 operator*(const Iso2& o) const {
        return {rotation * o.rotation, rotation * o.translation + translation};
    }
    // self⁻¹ * o
    constexpr Iso2 inv_mul(const Iso2& o) const { return inverse() * o; }

    constexpr bool operator==(const Iso2&) const = default;
};

inline bool is_finite(const Iso2& m) {
    return std::isfinite(m.rotation.c) && std::isfinite(m.rotation.s) && is_finite(m.translation);
}

inline std::ostream& operator<<(std::ostream& os, const Iso2& m) {
    return os << "Iso2 { cos: " << m.rotation.c << ", sin: " << m.rotation.s << ", translation: " << m.translation
              << " }";
}

}  // namespace vistel2d
