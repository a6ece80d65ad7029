#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/math/real.hpp"

// SSE2 where the target has it; elsewhere (or with VISTEL2D_SIMD_SCALAR defined, which a test uses
// to keep the fallback compiling) four plain lanes that give the same bits. The two live in
// different inline namespaces, so a translation unit built with the fallback links beside the
// others without clashing; it may use only the types of this header, since the types built on them
// elsewhere are the same names for either.
#if !defined(VISTEL2D_SIMD_SCALAR) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define VISTEL2D_SIMD_SSE2 1
#include <emmintrin.h>
#else
#define VISTEL2D_SIMD_SSE2 0
#endif

namespace vistel2d {
#if VISTEL2D_SIMD_SSE2
inline namespace simd_sse2 {
#else
inline namespace simd_scalar {
#endif

inline constexpr int SIMD_WIDTH = 4;

// Four lane-wise booleans; each lane is all ones (true) or all zeros (false).
struct SimdBool {
#if VISTEL2D_SIMD_SSE2
    __m128 v;

    static SimdBool splat(bool b) { return {_mm_castsi128_ps(_mm_set1_epi32(b ? -1 : 0))}; }
    static SimdBool from_array(std::array<bool, 4> b) {
        return {_mm_castsi128_ps(_mm_setr_epi32(b[0] ? -1 : 0, b[1] ? -1 : 0, b[2] ? -1 : 0, b[3] ? -1 : 0))};
    }

    // Bit i is lane i.
    std::uint32_t bitmask() const { return static_cast<std::uint32_t>(_mm_movemask_ps(v)); }

    SimdBool operator&(SimdBool o) const { return {_mm_and_ps(v, o.v)}; }
    SimdBool operator|(SimdBool o) const { return {_mm_or_ps(v, o.v)}; }
    SimdBool operator^(SimdBool o) const { return {_mm_xor_ps(v, o.v)}; }
    SimdBool operator!() const { return {_mm_xor_ps(v, _mm_castsi128_ps(_mm_set1_epi32(-1)))}; }
#else
    std::array<std::uint32_t, 4> v;

    static constexpr std::uint32_t mask(bool b) { return b ? 0xFFFFFFFFu : 0u; }
    static SimdBool splat(bool b) { return {{mask(b), mask(b), mask(b), mask(b)}}; }
    static SimdBool from_array(std::array<bool, 4> b) { return {{mask(b[0]), mask(b[1]), mask(b[2]), mask(b[3])}}; }

    // Bit i is lane i.
    std::uint32_t bitmask() const {
        return (v[0] >> 31) | ((v[1] >> 31) << 1) | ((v[2] >> 31) << 2) | ((v[3] >> 31) << 3);
    }

    SimdBool operator&(SimdBool o) const { return {{v[0] & o.v[0], v[1] & o.v[1], v[2] & o.v[2], v[3] & o.v[3]}}; }
    SimdBool operator|(SimdBool o) const { return {{v[0] | o.v[0], v[1] | o.v[1], v[2] | o.v[2], v[3] | o.v[3]}}; }
    SimdBool operator^(SimdBool o) const { return {{v[0] ^ o.v[0], v[1] ^ o.v[1], v[2] ^ o.v[2], v[3] ^ o.v[3]}}; }
    SimdBool operator!() const { return {{~v[0], ~v[1], ~v[2], ~v[3]}}; }
#endif

    bool any() const { return bitmask() != 0; }
    bool all() const { return bitmask() == 0xF; }
    bool none() const { return bitmask() == 0; }
    bool extract(int lane) const {
        if (lane < 0 || lane > 3) fatal_index(static_cast<std::size_t>(lane), 4);
        return (bitmask() >> lane) & 1u;
    }
};

// Four lanes of Real with lane-wise arithmetic, comparison, selection and reduction.
struct SimdReal {
#if VISTEL2D_SIMD_SSE2
    __m128 v;

    static SimdReal splat(Real x) { return {_mm_set1_ps(x)}; }
    static SimdReal zero() { return {_mm_setzero_ps()}; }
    static SimdReal from_array(const std::array<Real, 4>& a) { return {_mm_loadu_ps(a.data())}; }
    static SimdReal new_(Real a, Real b, Real c, Real d) { return {_mm_setr_ps(a, b, c, d)}; }
    // The four Reals from `p` on, unaligned.
    static SimdReal load(const Real* p) { return {_mm_loadu_ps(p)}; }
    // (x, y, 0, 0), in one load.
    static SimdReal from_vec2(const Vec2& p) {
        static_assert(sizeof(Vec2) == sizeof(double));
        double xy;
        std::memcpy(&xy, &p, sizeof xy);
        return {_mm_castpd_ps(_mm_load_sd(&xy))};
    }

    std::array<Real, 4> to_array() const {
        std::array<Real, 4> a;
        _mm_storeu_ps(a.data(), v);
        return a;
    }
    void store(Real* p) const { _mm_storeu_ps(p, v); }

    // Four rows turned into four columns: lane j of row i becomes lane i of row j.
    static void transpose(SimdReal& r0, SimdReal& r1, SimdReal& r2, SimdReal& r3) {
        _MM_TRANSPOSE4_PS(r0.v, r1.v, r2.v, r3.v);
    }
    // Lane `Lane` of each of the four, in their order.
    template <int Lane>
    static SimdReal lane_of_each(SimdReal a, SimdReal b, SimdReal c, SimdReal d) {
        static_assert(Lane >= 0 && Lane < 4);
        const __m128 ab = _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
        const __m128 cd = _mm_shuffle_ps(c.v, d.v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
        return {_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0))};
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

    // SSE min/max return the second operand when either is NaN: `a.simd_min(b)` keeps b then.
    SimdReal simd_min(SimdReal o) const { return {_mm_min_ps(v, o.v)}; }
    SimdReal simd_max(SimdReal o) const { return {_mm_max_ps(v, o.v)}; }
    SimdReal simd_abs() const { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), v)}; }
    // These magnitudes with the sign bits of `sign`.
    SimdReal simd_copysign(SimdReal sign) const {
        const __m128 s = _mm_set1_ps(-0.0f);
        return {_mm_or_ps(_mm_and_ps(s, sign.v), _mm_andnot_ps(s, v))};
    }
    SimdReal simd_sqrt() const { return {_mm_sqrt_ps(v)}; }
    // The largest integer not above each lane, for lanes of magnitude below 2^31; any other lane
    // (NaN included) is returned as it is.
    SimdReal simd_floor_small() const {
        const __m128 in_range = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), _mm_set1_ps(2147483648.0f));
        const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
        const __m128 floored = _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, v), _mm_set1_ps(1.0f)));
        return {_mm_or_ps(_mm_and_ps(in_range, floored), _mm_andnot_ps(in_range, v))};
    }
    // Each lane truncated to an integer; lanes of magnitude below 2^31 only.
    std::array<std::int32_t, 4> to_i32_truncated() const {
        std::array<std::int32_t, 4> a;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a.data()), _mm_cvttps_epi32(v));
        return a;
    }

    SimdBool simd_lt(SimdReal o) const { return {_mm_cmplt_ps(v, o.v)}; }
    SimdBool simd_le(SimdReal o) const { return {_mm_cmple_ps(v, o.v)}; }
    SimdBool simd_gt(SimdReal o) const { return {_mm_cmpgt_ps(v, o.v)}; }
    SimdBool simd_ge(SimdReal o) const { return {_mm_cmpge_ps(v, o.v)}; }
    SimdBool simd_eq(SimdReal o) const { return {_mm_cmpeq_ps(v, o.v)}; }
    SimdBool simd_ne(SimdReal o) const { return {_mm_cmpneq_ps(v, o.v)}; }
    // The lanes where either operand is NaN.
    SimdBool simd_unordered(SimdReal o) const { return {_mm_cmpunord_ps(v, o.v)}; }

    // Lane-wise: `mask ? a : b`.
    static SimdReal select(SimdBool mask, SimdReal a, SimdReal b) {
        return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))};
    }
#else
    std::array<Real, 4> v;

    static SimdReal splat(Real x) { return {{x, x, x, x}}; }
    static SimdReal zero() { return splat(0.0f); }
    static SimdReal from_array(const std::array<Real, 4>& a) { return {a}; }
    static SimdReal new_(Real a, Real b, Real c, Real d) { return {{a, b, c, d}}; }
    // Copied as bytes, as the SSE load moves them.
    static SimdReal load(const Real* p) {
        SimdReal r;
        std::memcpy(r.v.data(), p, sizeof r.v);
        return r;
    }
    static SimdReal from_vec2(const Vec2& p) { return {{p.x, p.y, 0.0f, 0.0f}}; }

    std::array<Real, 4> to_array() const { return v; }
    void store(Real* p) const { std::memcpy(p, v.data(), sizeof v); }

    static void transpose(SimdReal& r0, SimdReal& r1, SimdReal& r2, SimdReal& r3) {
        SimdReal* rows[4] = {&r0, &r1, &r2, &r3};
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) std::swap(rows[i]->v[j], rows[j]->v[i]);
        }
    }
    template <int Lane>
    static SimdReal lane_of_each(SimdReal a, SimdReal b, SimdReal c, SimdReal d) {
        static_assert(Lane >= 0 && Lane < 4);
        return {{a.v[Lane], b.v[Lane], c.v[Lane], d.v[Lane]}};
    }

    // Lane `Lane` copied into all four lanes.
    template <int Lane>
    SimdReal splat_lane() const {
        static_assert(Lane >= 0 && Lane < 4);
        return splat(v[Lane]);
    }

    SimdReal operator+(SimdReal o) const { return map(o, [](Real a, Real b) { return a + b; }); }
    SimdReal operator-(SimdReal o) const { return map(o, [](Real a, Real b) { return a - b; }); }
    SimdReal operator*(SimdReal o) const { return map(o, [](Real a, Real b) { return a * b; }); }
    SimdReal operator/(SimdReal o) const { return map(o, [](Real a, Real b) { return a / b; }); }
    SimdReal operator-() const { return map(*this, [](Real a, Real) { return with_bits(bits(a) ^ SIGN); }); }

    // As the SSE instructions: the second operand when either is NaN, and when both are zeros.
    SimdReal simd_min(SimdReal o) const { return map(o, [](Real a, Real b) { return a < b ? a : b; }); }
    SimdReal simd_max(SimdReal o) const { return map(o, [](Real a, Real b) { return a > b ? a : b; }); }
    SimdReal simd_abs() const { return map(*this, [](Real a, Real) { return with_bits(bits(a) & ~SIGN); }); }
    // These magnitudes with the sign bits of `sign`.
    SimdReal simd_copysign(SimdReal sign) const {
        return map(sign, [](Real a, Real s) { return std::copysign(a, s); });
    }
    SimdReal simd_sqrt() const { return map(*this, [](Real a, Real) { return std::sqrt(a); }); }
    SimdReal simd_floor_small() const {
        return map(*this, [](Real a, Real) {
            if (!(std::fabs(a) < 2147483648.0f)) return a;
            const auto t = static_cast<Real>(static_cast<std::int32_t>(a));
            return t > a ? t - 1.0f : t;
        });
    }
    std::array<std::int32_t, 4> to_i32_truncated() const {
        return {static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), static_cast<std::int32_t>(v[2]),
                static_cast<std::int32_t>(v[3])};
    }

    SimdBool simd_lt(SimdReal o) const { return test(o, [](Real a, Real b) { return a < b; }); }
    SimdBool simd_le(SimdReal o) const { return test(o, [](Real a, Real b) { return a <= b; }); }
    SimdBool simd_gt(SimdReal o) const { return test(o, [](Real a, Real b) { return a > b; }); }
    SimdBool simd_ge(SimdReal o) const { return test(o, [](Real a, Real b) { return a >= b; }); }
    SimdBool simd_eq(SimdReal o) const { return test(o, [](Real a, Real b) { return a == b; }); }
    SimdBool simd_ne(SimdReal o) const { return test(o, [](Real a, Real b) { return !(a == b); }); }
    SimdBool simd_unordered(SimdReal o) const { return test(o, [](Real a, Real b) { return a != a || b != b; }); }

    // Lane-wise: `mask ? a : b`, bit by bit as SSE does it.
    static SimdReal select(SimdBool mask, SimdReal a, SimdReal b) {
        SimdReal r{};
        for (int i = 0; i < 4; ++i) r.v[i] = with_bits((mask.v[i] & bits(a.v[i])) | (~mask.v[i] & bits(b.v[i])));
        return r;
    }
#endif

    SimdReal& operator+=(SimdReal o) { return *this = *this + o; }
    SimdReal& operator-=(SimdReal o) { return *this = *this - o; }
    SimdReal& operator*=(SimdReal o) { return *this = *this * o; }

    Real extract(int lane) const {
        if (lane < 0 || lane > 3) fatal_index(static_cast<std::size_t>(lane), 4);
        return to_array()[lane];
    }
    void replace(int lane, Real x) {
        if (lane < 0 || lane > 3) fatal_index(static_cast<std::size_t>(lane), 4);
        auto a = to_array();
        a[lane] = x;
        *this = from_array(a);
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
    // The least and the greatest lane in lane order 0..3, the earlier lane winning ties (+0 and
    // -0), but with a NaN lane left out, as if it held the value that never wins (+inf for the
    // least, -inf for the greatest); when no lane is a number, lane 3.
    Real simd_horizontal_min_ignoring_nan() const { return reduce_numbers<true>(); }
    Real simd_horizontal_max_ignoring_nan() const { return reduce_numbers<false>(); }

private:
    template <bool Least>
    static constexpr Real NEVER_WINS = (Least ? 1.0f : -1.0f) * std::numeric_limits<Real>::infinity();
#if VISTEL2D_SIMD_SSE2
    // In two steps over pairs: min(a, b) of SSE keeps b unless a is strictly less, so each step
    // keeps the earlier lane among equal values (+0 and -0), as the loop in order does.
    template <bool Least>
    Real reduce_numbers() const {
        const __m128 start = _mm_set1_ps(NEVER_WINS<Least>);
        const __m128 nan = _mm_cmpunord_ps(v, v);
        const __m128 w = _mm_or_ps(_mm_and_ps(nan, start), _mm_andnot_ps(nan, v));
        auto pick = [](__m128 later, __m128 earlier) {
            return Least ? _mm_min_ps(later, earlier) : _mm_max_ps(later, earlier);
        };
        const __m128 pairs = pick(_mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 3, 0, 1)), w);
        const Real r = _mm_cvtss_f32(pick(_mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 0, 3, 2)), pairs));
        return r == (NEVER_WINS<Least>) && _mm_movemask_ps(nan) == 0xF ? to_array()[3] : r;
    }
#else
    template <bool Least>
    Real reduce_numbers() const {
        Real r = NEVER_WINS<Least>;
        bool number = false;
        for (const Real a : v) {
            r = (Least ? a < r : a > r) ? a : r;
            number = number || a == a;
        }
        return number ? r : v[3];
    }

    static constexpr std::uint32_t SIGN = 0x80000000u;
    static std::uint32_t bits(Real x) { return std::bit_cast<std::uint32_t>(x); }
    static Real with_bits(std::uint32_t b) { return std::bit_cast<Real>(b); }
    template <class F>
    SimdReal map(SimdReal o, F f) const {
        return {{f(v[0], o.v[0]), f(v[1], o.v[1]), f(v[2], o.v[2]), f(v[3], o.v[3])}};
    }
    template <class F>
    SimdBool test(SimdReal o, F f) const {
        return SimdBool::from_array({f(v[0], o.v[0]), f(v[1], o.v[1]), f(v[2], o.v[2]), f(v[3], o.v[3])});
    }
#endif
};

// Four points or vectors in structure-of-arrays form.
struct SimdVec2 {
    SimdReal x;
    SimdReal y;

    static SimdVec2 splat(Real px, Real py) { return {SimdReal::splat(px), SimdReal::splat(py)}; }
    SimdVec2 operator+(const SimdVec2& o) const { return {x + o.x, y + o.y}; }
    SimdVec2 operator-(const SimdVec2& o) const { return {x - o.x, y - o.y}; }
    SimdVec2 operator-() const { return {-x, -y}; }
    SimdVec2 operator*(SimdReal s) const { return {x * s, y * s}; }
    SimdVec2& operator+=(const SimdVec2& o) { return *this = *this + o; }
    SimdVec2& operator-=(const SimdVec2& o) { return *this = *this - o; }
    // As the scalar `Vec2` operations of the same names, lane by lane, to the bit.
    SimdReal dot(const SimdVec2& o) const { return x * o.x + y * o.y; }
    SimdReal perp(const SimdVec2& o) const { return x * o.y - y * o.x; }
    SimdVec2 component_mul(const SimdVec2& o) const { return {x * o.x, y * o.y}; }
    SimdVec2 orthogonal() const { return {-y, x}; }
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
        // A pose is its four numbers (cos, sin, x, y) in a row: the lanes are their transpose.
        static_assert(sizeof(Iso2) == 4 * sizeof(Real) && std::is_standard_layout_v<Iso2> &&
                      offsetof(Iso2, translation) == 2 * sizeof(Real));
        const auto row = [&m](int i) { return SimdReal::load(reinterpret_cast<const Real*>(&m[i])); };
        SimdIso2 r{row(0), row(1), row(2), row(3)};
        SimdReal::transpose(r.cos, r.sin, r.tx, r.ty);
        return r;
    }

    SimdVec2 transform_point(const SimdVec2& p) const {
        return {cos * p.x - sin * p.y + tx, sin * p.x + cos * p.y + ty};
    }
    // As `Iso2::inverse_transform_point`, lane by lane.
    SimdVec2 inverse_transform_point(const SimdVec2& p) const {
        const SimdVec2 v{p.x - tx, p.y - ty};
        return {cos * v.x + sin * v.y, -sin * v.x + cos * v.y};
    }
};

}  // inline namespace
}  // namespace vistel2d
