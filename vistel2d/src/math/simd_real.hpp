#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

inline constexpr int SIMD_WIDTH = 4;

// Four lane-wise booleans; each lane is all ones (true) or all zeros (false).
struct SimdBool {
    __m128 v;

    static SimdBool splat(bool b) { return {_mm_castsi128_ps(_mm_set1_epi32(b ? -1 : 0))}; }
    static SimdBool from_array(std::array<bool, 4> b) {
        return {_mm_castsi128_ps(_mm_setr_epi32(b[0] ? -1 : 0, b[1] ? -1 : 0, b[2] ? -1 : 0, b[3] ? -1 : 0))};
    }

    // Bit i is lane i.
    std::uint32_t bitmask() const { return static_cast<std::uint32_t>(_mm_movemask_ps(v)); }
    bool any() const { return bitmask() != 0; }
    bool all() const { return bitmask() == 0xF; }
    bool none() const { return bitmask() == 0; }
    bool extract(int lane) const {
        if (lane < 0 || lane > 3) fatal_index(static_cast<std::size_t>(lane), 4);
        return (bitmask() >> lane) & 1u;
    }

    SimdBool operator&(SimdBool o) const { return {_mm_and_ps(v, o.v)}; }
    SimdBool operator|(SimdBool o) const { return {_mm_or_ps(v, o.v)}; }
    SimdBool operator^(SimdBool o) const { return {_mm_xor_ps(v, o.v)}; }
    SimdBool operator!() const { return {_mm_xor_ps(v, _mm_castsi128_ps(_mm_set1_epi32(-1)))}; }
};

// Four lanes of Real with lane-wise arithmetic, comparison, selection and reduction.
struct SimdReal {
    __m128 v;

    static SimdReal splat(Real x) { return {_mm_set1_ps(x)}; }
    static SimdReal zero() { return {_mm_setzero_ps()}; }
    static SimdReal from_array(const std::array<Real, 4>& a) { return {_mm_loadu_ps(a.data())}; }
    static SimdReal new_(Real a, Real b, Real c, Real d) { return {_mm_setr_ps(a, b, c, d)}; }

    std::array<Real, 4> to_array() const {
        std::array<Real, 4> a;
        _mm_storeu_ps(a.data(), v);
        return a;
    }
    Real extract(int lane) const {
        if (lane < 0 || lane > 3) fatal_index(static_cast<std::size_t>(lane), 4);
        return to_array()[lane];
    }
    void replace(int lane, Real x) {
        if (lane < 0 || lane > 3) fatal_index(static_cast<std::size_t>(lane), 4);
        auto a = to_array();
        a[lane] = x;
        v = _mm_loadu_ps(a.data());
    }

    // Lane `Lane` copied into all four lanes.
    template <int Lane>
    SimdReal splat_lane() const {
        static_assert(Lane >= 0 && Lane < 4);
        return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane))};
    }

    SimdReal operator+(SimdReal o) const { return {_mm_add_ps(v, o.v)}; }
    SimdReal operator-(SimdReal o) const { return {_mm_sub_ps(v, o.v)}; }
    SimdReal operator*(SimdReal o) const { return {_mm_mul_ps(v, o.v)}; }
    SimdReal operator/(SimdReal o) const { return {_mm_div_ps(v, o.v)}; }
    SimdReal operator-() const { return {_mm_xor_ps(v, _mm_set1_ps(-0.0f))}; }
    SimdReal& operator+=(SimdReal o) { v = _mm_add_ps(v, o.v); return *this; }
    SimdReal& operator-=(SimdReal o) { v = _mm_sub_ps(v, o.v); return *this; }
    SimdReal& operator*=(SimdReal o) { v = _mm_mul_ps(v, o.v); return *this; }

    // SSE min/max return the second operand when either is NaN: `a.simd_min(b)` keeps b then.
    SimdReal simd_min(SimdReal o) const { return {_mm_min_ps(v, o.v)}; }
    SimdReal simd_max(SimdReal o) const { return {_mm_max_ps(v, o.v)}; }
    SimdReal simd_abs() const { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), v)}; }
    SimdReal simd_sqrt() const { return {_mm_sqrt_ps(v)}; }

    SimdBool simd_lt(SimdReal o) const { return {_mm_cmplt_ps(v, o.v)}; }
    SimdBool simd_le(SimdReal o) const { return {_mm_cmple_ps(v, o.v)}; }
    SimdBool simd_gt(SimdReal o) const { return {_mm_cmpgt_ps(v, o.v)}; }
    SimdBool simd_ge(SimdReal o) const { return {_mm_cmpge_ps(v, o.v)}; }
    SimdBool simd_eq(SimdReal o) const { return {_mm_cmpeq_ps(v, o.v)}; }
    SimdBool simd_ne(SimdReal o) const { return {_mm_cmpneq_ps(v, o.v)}; }

    // Lane-wise: `mask ? a : b`.
    static SimdReal select(SimdBool mask, SimdReal a, SimdReal b) {
        return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))};
    }

    // Reductions over the lanes, in lane order 0..3.
    Real simd_horizontal_min() const {
        auto a = to_array();
        Real r = a[0];
        for (int i = 1; i < 4; ++i) r = a[i] < r ? a[i] : r;
        return r;
    }
    Real simd_horizontal_max() const {
        auto a = to_array();
        Real r = a[0];
        for (int i = 1; i < 4; ++i) r = a[i] > r ? a[i] : r;
        return r;
    }
    Real simd_horizontal_sum() const {
        auto a = to_array();
        return ((a[0] + a[1]) + a[2]) + a[3];
    }
};

// Four points or vectors in structure-of-arrays form.
struct SimdVec2 {
    SimdReal x;
    SimdReal y;

    static SimdVec2 splat(Real px, Real py) { return {SimdReal::splat(px), SimdReal::splat(py)}; }
    SimdVec2 operator+(const SimdVec2& o) const { return {x + o.x, y + o.y}; }
    SimdVec2 operator-(const SimdVec2& o) const { return {x - o.x, y - o.y}; }
    SimdVec2 operator*(SimdReal s) const { return {x * s, y * s}; }
    SimdReal dot(const SimdVec2& o) const { return x * o.x + y * o.y; }
    SimdReal norm() const { return (x * x + y * y).simd_sqrt(); }
};

// Four three-component vectors in structure-of-arrays form.
struct SimdVec3 {
    SimdReal x;
    SimdReal y;
    SimdReal z;

    static SimdVec3 splat(Real px, Real py, Real pz) {
        return {SimdReal::splat(px), SimdReal::splat(py), SimdReal::splat(pz)};
    }
    SimdVec3 operator+(const SimdVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    SimdVec3 operator-(const SimdVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    SimdVec3 operator*(SimdReal s) const { return {x * s, y * s, z * s}; }
    SimdReal dot(const SimdVec3& o) const { return x * o.x + y * o.y + z * o.z; }
};

// Four rigid transforms in structure-of-arrays form.
struct SimdIso2 {
    SimdReal cos;
    SimdReal sin;
    SimdReal tx;
    SimdReal ty;

    static SimdIso2 splat(const Iso2& m) {
        return {SimdReal::splat(m.rotation.c), SimdReal::splat(m.rotation.s), SimdReal::splat(m.translation.x),
                SimdReal::splat(m.translation.y)};
    }
    // Pose i in lane i.
    static SimdIso2 from(const std::array<Iso2, 4>& m) {
        return {SimdReal::new_(m[0].rotation.c, m[1].rotation.c, m[2].rotation.c, m[3].rotation.c),
                SimdReal::new_(m[0].rotation.s, m[1].rotation.s, m[2].rotation.s, m[3].rotation.s),
                SimdReal::new_(m[0].translation.x, m[1].translation.x, m[2].translation.x, m[3].translation.x),
                SimdReal::new_(m[0].translation.y, m[1].translation.y, m[2].translation.y, m[3].translation.y)};
    }

    SimdVec2 transform_point(const SimdVec2& p) const {
        return {cos * p.x - sin * p.y + tx, sin * p.x + cos * p.y + ty};
    }
};

}  // namespace vistel2d
