#pragma once

#include <array>
#include <cmath>

#include "vistel2d/src/math/mat3.hpp"
#include "vistel2d/src/math/simd_real.hpp"
#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

// The magnitude of `to` with the sign bit of `self`. Bit-wise, so zeros and NaNs keep their signs.
inline Real copy_sign_to(Real self, Real to) { return std::copysign(to, self); }

// Per component.
inline Vec2 copy_sign_to(Vec2 self, Vec2 to) { return {copy_sign_to(self.x, to.x), copy_sign_to(self.y, to.y)}; }

// In the plane a direction's orthonormal complement is the single vector (−v.y, v.x).
constexpr std::array<Vec2, 1> orthonormal_basis(Vec2 v) { return {Vec2{-v.y, v.x}}; }

// The three-dimensional cross product u × v.
constexpr Vec3 gcross(const Vec3& u, const Vec3& v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
inline SimdVec3 gcross(const SimdVec3& u, const SimdVec3& v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

}  // namespace vistel2d
