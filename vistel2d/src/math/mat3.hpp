/*
 * Three-component vector and row-major 3×3 matrix, with entry (r, c) stored at m[r * 3 + c]. The
 * index operators stop through fatal on any row or column outside 0..2. Products, sums, scaling,
 * transpose and determinant return new values and leave their operands unchanged.
 */
#pragma once

#include <array>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

// Three-component column vector, the companion of Mat3.
struct Vec3 {
    Real x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Real dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator*(Real s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr bool operator==(const Vec3&) const = default;
};

// 3×3 matrix stored row-major.
struct Mat3 {
    std::array<Real, 9> m{};

    static constexpr Mat3 identity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }
    static constexpr Mat3 zeros() { return {}; }

    constexpr Real operator()(int r, int c) const {
        // (1, 2) maps to m[5]. A column of 3 is refused even where r * 3 + c would still land
        // inside the array.
        if (r < 0 || r > 2 || c < 0 || c > 2) fatal("Matrix index out of bounds.");
        return m[r * 3 + c];
    }
    constexpr Real& operator()(int r, int c) {
        if (r < 0 || r > 2 || c < 0 || c > 2) fatal("Matrix index out of bounds.");
        return m[r * 3 + c];
    }

    constexpr Mat3 transpose() const {
        // Swaps (r, c) with (c, r); the diagonal m[0], m[4] and m[8] stays in place.
        return {{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}};
    }
    constexpr Real determinant() const {
        // Cofactor expansion along the first row; for the identity this gives 1·(1·1 − 0·0) = 1.
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
    }
    constexpr Vec3 operator*(const Vec3& v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
    constexpr Mat3 operator*(const Mat3& o) const {
        Mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i * 3 + j] = m[i * 3] * o.m[j] + m[i * 3 + 1] * o.m[3 + j] + m[i * 3 + 2] * o.m[6 + j];
        return r;
    }
    constexpr Mat3 operator+(const Mat3& o) const {
        Mat3 r;
        for (int i = 0; i < 9; ++i) r.m[i] = m[i] + o.m[i];
        return r;
    }
    constexpr Mat3 operator*(Real s) const {
        Mat3 r;
        for (int i = 0; i < 9; ++i) r.m[i] = m[i] * s;
        return r;
    }
    constexpr bool operator==(const Mat3&) const = default;
};

}  // namespace vistel2d
