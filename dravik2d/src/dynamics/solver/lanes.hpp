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

// Lane i of r0, r1, r2, r3 := the four numbers from src[i] on: a 4×4 transpose (bit copies).
[[gnu::always_inline]] inline void transpose_four(const std::array<const Real*, LANES>& src, SimdReal& r0,
                                                  SimdReal& r1, SimdReal& r2, SimdReal& r3) {
    static_assert(LANES == 4);
    SimdReal a = SimdReal::load(src[0]);
    SimdReal b = SimdReal::load(src[1]);
    SimdReal c = SimdReal::load(src[2]);
    SimdReal d = SimdReal::load(src[3]);
    SimdReal::transpose(a, b, c, d);
    r0 = a;
    r1 = b;
    r2 = c;
    r3 = d;
}

// The way back: the four numbers from dst[i] on := lane i of r0, r1, r2, r3.
[[gnu::always_inline]] inline void transpose_four_out(SimdReal r0, SimdReal r1, SimdReal r2, SimdReal r3,
                                                      const std::array<Real*, LANES>& dst) {
    static_assert(LANES == 4);
    SimdReal::transpose(r0, r1, r2, r3);
    r0.store(dst[0]);
    r1.store(dst[1]);
    r2.store(dst[2]);
    r3.store(dst[3]);
}

// Lanes [0, N) from `dst` on := numbers [0, N) of each src[i], lane i: bit copies by 4×4
// transposes.
template <std::size_t N>
[[gnu::always_inline]] inline void transpose_into(SimdReal* dst, const std::array<const Real*, LANES>& src) {
    static_assert(N % 4 == 0);
    for (std::size_t j = 0; j < N; j += 4) {
        transpose_four({src[0] + j, src[1] + j, src[2] + j, src[3] + j}, dst[j], dst[j + 1], dst[j + 2], dst[j + 3]);
    }
}

// The numbers of a record of Reals, and the lanes of one of SimdReals, in field order.
template <class One>
const Real* reals_of(const One& x) {
    return reinterpret_cast<const Real*>(&x);
}
template <class One>
Real* reals_of(One& x) {
    return reinterpret_cast<Real*>(&x);
}
template <class Lanes>
SimdReal* lanes_of(Lanes& x) {
    return reinterpret_cast<SimdReal*>(&x);
}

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
    // The fields [0, whole) go by transposes, the rest one by one.
    constexpr std::size_t whole = n - n % 4;
    transpose_into<whole>(lanes_of(dst), {reals_of(*src[0]), reals_of(*src[1]), reals_of(*src[2]), reals_of(*src[3])});
    auto* out = reinterpret_cast<unsigned char*>(&dst);
    for (std::size_t j = whole; j < n; ++j) {
        for (int i = 0; i < LANES; ++i) {
            std::memcpy(out + (j * LANES + static_cast<std::size_t>(i)) * sizeof(Real),
                        reinterpret_cast<const unsigned char*>(src[i]) + j * sizeof(Real), sizeof(Real));
        }
    }
}

}  // namespace dravik2d
