#pragma once

#include <cmath>

#include "vistel2d/src/math/trig.hpp"
#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

// Unit rotation stored as (cos, sin).
struct Rot2 {
    Real c = 1.0f;
    Real s = 0.0f;

    static constexpr Rot2 identity() { return {1.0f, 0.0f}; }
    static Rot2 from_angle(Real angle) {
        const SinCos sc = real_sin_cos(angle);
        return {sc.cos, sc.sin};
    }
    // The rotation taking unit vector `a` onto unit vector `b`.
    static constexpr Rot2 rotation_between_unit(Vec2 a, Vec2 b) {
        return {a.dot(b), a.perp(b)};
    }

    constexpr Real cos_angle() const { return c; }
    constexpr Real sin_angle() const { return s; }
    Real angle() const { return real_atan2(s, c); }

    constexpr Vec2 operator*(Vec2 v) const { return {c * v.x - s * v.y, s * v.x + c * v.y}; }
    constexpr Vec2 inverse_transform_vector(Vec2 v) const { return {c * v.x + s * v.y, -s * v.x + c * v.y}; }
    constexpr Rot2 inverse() const { return {c, -s}; }
    constexpr Rot2 operator*(Rot2 o) const { return {c * o.c - s * o.s, s * o.c + c * o.s}; }

    // Brings a drifted (cos, sin) pair back to unit length.
    Rot2 renormalized() const {
        Real n = std::sqrt(c * c + s * s);
        return {c / n, s / n};
    }

    constexpr bool operator==(const Rot2&) const = default;
};

}  // namespace vistel2d
