/*
 * Value type for a 2×2 matrix with row-major fields, used for products with Vec2 and with other
 * matrices, transpose, determinant and a guarded inverse.
 */
#pragma once

#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

// 2×2 matrix, row-major fields: [m11 m12; m21 m22].
struct Mat2 {
    Real m11 = 0.0f, m12 = 0.0f;
    Real m21 = 0.0f, m22 = 0.0f;

    static constexpr Mat2 identity() { return {1.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr Mat2 zeros() { return {}; }
    static constexpr Mat2 from_diagonal(Vec2 d) { return {d.x, 0.0f, 0.0f, d.y}; }
    // Each argument becomes a column, so c1 = (1, 2) and c2 = (3, 4) give rows [1 3; 2 4].
    static constexpr Mat2 from_columns(Vec2 c1, Vec2 c2) { return {c1.x, c2.x, c1.y, c2.y}; }

    // Any j other than 0 yields the second column; there is no range check.
    constexpr Vec2 column(int j) const { return j == 0 ? Vec2{m11, m21} : Vec2{m12, m22}; }
    constexpr Mat2 transpose() const { return {m11, m21, m12, m22}; }
    constexpr Real determinant() const { return m11 * m22 - m12 * m21; }
    constexpr Real trace() const { return m11 + m22; }
    // False (and `out` untouched) when the determinant is zero.
    constexpr bool try_inverse(Mat2& out) const {
        Real det = determinant();
        if (det == 0.0f) return false;
        // Computed as the adjugate over the determinant: [2 0; 0 4] gives [0.5 0; 0 0.25]. Only an
        // exactly zero determinant is refused, so a nearly singular matrix still inverts, to very
        // large entries.
        out = {m22 / det, -m12 / det, -m21 / det, m11 / det};
        return true;
    }

    constexpr Vec2 operator*(Vec2 v) const { return {m11 * v.x + m12 * v.y, m21 * v.x + m22 * v.y}; }
    constexpr Mat2 operator*(const Mat2& o) const {
        return {m11 * o.m11 + m12 * o.m21, m11 * o.m12 + m12 * o.m22, m21 * o.m11 + m22 * o.m21,
                m21 * o.m12 + m22 * o.m22};
    }
    constexpr Mat2 operator*(Real s) const { return {m11 * s, m12 * s, m21 * s, m22 * s}; }
    constexpr Mat2 operator+(const Mat2& o) const { return {m11 + o.m11, m12 + o.m12, m21 + o.m21, m22 + o.m22}; }
    constexpr Mat2 operator-(const Mat2& o) const { return {m11 - o.m11, m12 - o.m12, m21 - o.m21, m22 - o.m22}; }

    constexpr bool operator==(const Mat2&) const = default;
};

}  // namespace vistel2d
