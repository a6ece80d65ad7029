#pragma once

#include "vistel2d/src/math/real.hpp"
#include "vistel2d/src/math/simd_real.hpp"
#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/utils/vector_ops.hpp"

// The solver's products, written once for scalars and for four lanes. The three-dimensional cross
// products, the scalar sign copy and the orthonormal basis are the geometry layer's.
namespace dravik2d {

using vistel2d::Real;
using vistel2d::SimdReal;
using vistel2d::SimdVec2;
using vistel2d::Vec2;

using vistel2d::copy_sign_to;
using vistel2d::gcross;
using vistel2d::orthonormal_basis;

// The dot product of two angular quantities; an angular inertia in the plane transforms an
// angular vector by the same product.
inline Real gdot(Real a, Real b) { return a * b; }

// a × b = a.x·b.y − a.y·b.x, lane by lane.
inline SimdReal gcross(const SimdVec2& a, const SimdVec2& b) { return a.x * b.y - a.y * b.x; }
// ω × v = (−ω·v.y, ω·v.x), lane by lane.
inline SimdVec2 gcross(SimdReal w, const SimdVec2& v) { return {-(w * v.y), w * v.x}; }

// The magnitude of `to` with the sign of `self`, lane by lane. Bit-wise, so zeros and NaNs keep
// their signs.
inline SimdReal copy_sign_to(SimdReal self, SimdReal to) { return to.simd_copysign(self); }

// The single unit vector orthogonal to v: (−v.y, v.x).
inline Vec2 orthonormal_vector(Vec2 v) { return orthonormal_basis(v)[0]; }

}  // namespace dravik2d
