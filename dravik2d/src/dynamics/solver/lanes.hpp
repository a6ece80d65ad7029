#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/math/simd_real.hpp"
#include "vistel2d/src/math/vec2.hpp"

namespace dravik2d {

using vistel2d::Iso2;
using vistel2d::Real;
using vistel2d::SimdBool;
using vistel2d::SimdIso2;
using vistel2d::SimdReal;
using vistel2d::SimdVec2;
using vistel2d::Vec2;

// The solver's maths is written once over a lane type R: `Real` solves one constraint,
// `SimdReal` four unrelated ones side by side, one per lane. Every operation here does in each
// lane exactly the IEEE operation of the scalar form (no fused or reordered arithmetic), and every
// branch of the scalar form is a select that computes both sides, so a constraint gets the same
// bits in a lane as on its own.

template <class R>
inline constexpr bool is_lanes = std::is_same_v<R, SimdReal>;

template <class R>
using LaneVec2 = std::conditional_t<is_lanes<R>, SimdVec2, Vec2>;
template <class R>
using LaneIso2 = std::conditional_t<is_lanes<R>, SimdIso2, Iso2>;

inline constexpr int LANES = vistel2d::SIMD_WIDTH;
// The body (or solver-velocity) index of each lane.
using LaneIndices = std::array<std::uint32_t, LANES>;

// The solver body of each lane, kept as the byte offset of its solver velocity (index × 16), so
// that the gathers and scatters of the sweeps add it to the list's start without a shift.
struct LaneBodies {
    static constexpr std::uint32_t STRIDE = 16;
    std::array<std::uint32_t, LANES> offset;

    void set(int i, std::uint32_t index) { offset[static_cast<std::size_t>(i)] = index * STRIDE; }
    std::uint32_t index(int i) const { return offset[static_cast<std::size_t>(i)] / STRIDE; }
};

template <class R>
R splat(Real x) {
    if constexpr (is_lanes<R>) {
        return SimdReal::splat(x);
    } else {
        return x;
    }
}

inline bool lane_gt(Real a, Real b) { return a > b; }
inline bool lane_ge(Real a, Real b) { return a >= b; }
inline bool lane_lt(Real a, Real b) { return a < b; }
inline bool lane_eq(Real a, Real b) { return a == b; }
// True for a NaN operand.
inline bool lane_ne(Real a, Real b) { return a != b; }
inline bool lane_and(bool a, bool b) { return a && b; }
inline bool lane_or(bool a, bool b) { return a || b; }
inline Real lane_select(bool mask, Real a, Real b) { return mask ? a : b; }

inline SimdBool lane_gt(SimdReal a, SimdReal b) { return a.simd_gt(b); }
inline SimdBool lane_ge(SimdReal a, SimdReal b) { return a.simd_ge(b); }
inline SimdBool lane_lt(SimdReal a, SimdReal b) { return a.simd_lt(b); }
inline SimdBool lane_eq(SimdReal a, SimdReal b) { return a.simd_eq(b); }
inline SimdBool lane_ne(SimdReal a, SimdReal b) { return a.simd_ne(b); }
inline SimdBool lane_and(SimdBool a, SimdBool b) { return a & b; }
inline SimdBool lane_or(SimdBool a, SimdBool b) { return a | b; }
inline SimdReal lane_select(SimdBool mask, SimdReal a, SimdReal b) { return SimdReal::select(mask, a, b); }

// Lane i of four lanes, to fill them from one-constraint records and read them back.
inline Real& lane(SimdReal& r, int i) { return r.v[i]; }
inline Real lane(const SimdReal& r, int i) { return r.v[i]; }

// A record over SimdReal and the same record over Real hold the same fields in the same order,
// each SimdReal field four Reals wide: lane i of the one is the other.
template <class Lanes, class One>
constexpr std::size_t lane_fields() {
    static_assert(std::is_trivially_copyable_v<Lanes> && std::is_trivially_copyable_v<One>);
    static_assert(sizeof(One) % sizeof(Real) == 0 && sizeof(Lanes) == LANES * sizeof(One),
                  "a record and its lanes differ in shape");
    return sizeof(One) / sizeof(Real);
}

// Lane i of `dst` := `src`.
template <class Lanes, class One>
void put_lane(Lanes& dst, int i, const One& src) {
    auto* out = reinterpret_cast<unsigned char*>(&dst);
    const auto* in = reinterpret_cast<const unsigned char*>(&src);
    for (std::size_t j = 0; j < lane_fields<Lanes, One>(); ++j) {
        std::memcpy(out + (j * LANES + static_cast<std::size_t>(i)) * sizeof(Real), in + j * sizeof(Real),
                    sizeof(Real));
    }
}

// Lane i of `dst` := *src[i], for every lane: four records at once, by 4×4 transposes of their
// fields (bit copies).
template <class Lanes, class One>
void put_lanes(Lanes& dst, const std::array<const One*, LANES>& src) {
    constexpr std::size_t n = lane_fields<Lanes, One>();
    auto* out = reinterpret_cast<unsigned char*>(&dst);
    // The fields [0, whole) go by transposes, the rest one by one.
    constexpr std::size_t whole = VISTEL2D_SIMD_SSE2 ? n - n % 4 : 0;
#if VISTEL2D_SIMD_SSE2
    static_assert(LANES == 4);
    for (std::size_t j = 0; j < whole; j += 4) {
        const auto load = [&](int i) { return _mm_loadu_ps(reinterpret_cast<const float*>(src[i]) + j); };
        __m128 r0 = load(0);
        __m128 r1 = load(1);
        __m128 r2 = load(2);
        __m128 r3 = load(3);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        float* row = reinterpret_cast<float*>(out + j * LANES * sizeof(Real));
        _mm_storeu_ps(row, r0);
        _mm_storeu_ps(row + 4, r1);
        _mm_storeu_ps(row + 8, r2);
        _mm_storeu_ps(row + 12, r3);
    }
#endif
    if constexpr (whole < n) {
        for (std::size_t j = whole; j < n; ++j) {
            for (int i = 0; i < LANES; ++i) {
                std::memcpy(out + (j * LANES + static_cast<std::size_t>(i)) * sizeof(Real),
                            reinterpret_cast<const unsigned char*>(src[i]) + j * sizeof(Real), sizeof(Real));
            }
        }
    }
}

}  // namespace dravik2d
