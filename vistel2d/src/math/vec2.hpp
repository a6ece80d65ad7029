#pragma once

#include <cmath>
#include <limits>
#include <ostream>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

// A point or a direction in the plane.
struct Vec2 {
    Real x = 0.0f;
    Real y = 0.0f;

    static constexpr Vec2 zeros() { return {0.0f, 0.0f}; }
    static constexpr Vec2 x_axis() { return {1.0f, 0.0f}; }
    static constexpr Vec2 y_axis() { return {0.0f, 1.0f}; }
    static constexpr Vec2 repeat(Real v) { return {v, v}; }

    constexpr Real operator[](int i) const {
        if (i == 0) return x;
        if (i == 1) return y;
        fatal("Matrix index out of bounds.");
    }
    constexpr Real& operator[](int i) {
        if (i == 0) return x;
        if (i == 1) return y;
        fatal("Matrix index out of bounds.");
    }

    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
    constexpr Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
    constexpr Vec2& operator*=(Real s) { x *= s; y *= s; return *this; }
    constexpr Vec2& operator/=(Real s) { x /= s; y /= s; return *this; }

    constexpr Real dot(Vec2 o) const { return x * o.x + y * o.y; }
    // u × v = u.x·v.y − u.y·v.x
    constexpr Real perp(Vec2 o) const { return x * o.y - y * o.x; }
    constexpr Real norm_squared() const { return x * x + y * y; }
    // The squares overflow above about 1.8e19 and lose their precision below about 1.1e-19: out of
    // that range the length is taken from the components scaled by the larger one. That case is
    // out of line, so that the common one stays small enough to inline everywhere.
    Real norm() const { return norm_from_squared(norm_squared()); }
    // norm() for a caller that already holds norm_squared().
    Real norm_from_squared(Real sq) const {
        if (square_in_range(sq)) [[likely]] return std::sqrt(sq);
        return norm_out_of_range(x, y);
    }
    // A length beyond the largest float still has a direction: the components are scaled first.
    Vec2 normalize() const {
        const Real sq = norm_squared();
        if (square_in_range(sq)) [[likely]] {
            const Real n = std::sqrt(sq);
            return {x / n, y / n};
        }
        return normalize_out_of_range(x, y);
    }
    // |v| ≤ r, also where the squares overflow or lose their precision; where they are exact
    // enough it is the test of the squares, bit for bit.
    bool norm_at_most(Real r) const {
        const Real sq = norm_squared();
        const Real rr = r * r;
        if (square_in_range(sq) && square_in_range(rr)) return sq <= rr;
        return norm() <= r;
    }
    // A square that is a normal float: its root keeps the full precision.
    static bool square_in_range(Real sq) {
        return sq >= std::numeric_limits<Real>::min() && sq <= std::numeric_limits<Real>::max();
    }
    // norm() and normalize() where the squared length is not a normal float (or is not a number).
    // The components go by value, so that a vector whose length is taken can stay in registers.
    static Real norm_out_of_range(Real x, Real y);
    static Vec2 normalize_out_of_range(Real x, Real y);
    // False (and `out` untouched) when the length is at or below `min_norm`.
    bool try_normalize(Real min_norm, Vec2& out) const {
        Real n = norm();
        if (!(n > min_norm)) return false;
        out = {x / n, y / n};
        return true;
    }
    constexpr Vec2 component_mul(Vec2 o) const { return {x * o.x, y * o.y}; }
    constexpr Vec2 component_div(Vec2 o) const { return {x / o.x, y / o.y}; }
    Vec2 abs() const { return {std::fabs(x), std::fabs(y)}; }
    // Per axis, ignoring a NaN operand.
    Vec2 inf(Vec2 o) const { return {min_ignoring_nan(x, o.x), min_ignoring_nan(y, o.y)}; }
    Vec2 sup(Vec2 o) const { return {max_ignoring_nan(x, o.x), max_ignoring_nan(y, o.y)}; }
    constexpr Real min_component() const { return x < y ? x : y; }
    // The larger magnitude of the two components, ignoring a NaN one.
    Real max_abs_component() const { return max_ignoring_nan(std::fabs(x), std::fabs(y)); }
    constexpr Real max_component() const { return x > y ? x : y; }
    // The direction turned a quarter turn counter-clockwise.
    constexpr Vec2 orthogonal() const { return {-y, x}; }

    constexpr bool operator==(const Vec2&) const = default;
};

constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vec2 operator*(Vec2 a, Real s) { return {a.x * s, a.y * s}; }
constexpr Vec2 operator*(Real s, Vec2 a) { return {s * a.x, s * a.y}; }
constexpr Vec2 operator/(Vec2 a, Real s) { return {a.x / s, a.y / s}; }

inline bool is_finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

inline std::ostream& operator<<(std::ostream& os, Vec2 v) {
    return os << "[" << v.x << ", " << v.y << "]";
}

}  // namespace vistel2d
