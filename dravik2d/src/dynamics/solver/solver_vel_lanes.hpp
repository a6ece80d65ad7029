#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>

#include "dravik2d/src/dynamics/solver/lanes.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"

namespace dravik2d {

// The solver velocities of four bodies, one per lane.
struct SolverVelLanes {
    SimdVec2 linear;
    SimdReal angular;
};

#if VISTEL2D_SIMD_SSE2
// Four bodies' velocities, one (linear x, linear y, angular, pad) row each, turned into lanes.
[[gnu::always_inline]] inline SolverVelLanes vel_lanes(__m128 r0, __m128 r1, __m128 r2, __m128 r3) {
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {{{r0}, {r1}}, {r2}};
}

// One row per body (an array of vector type would drop its alignment attribute).
struct VelRows {
    __m128 row[LANES];
};

// The lanes turned back into one row per body.
[[gnu::always_inline]] inline VelRows vel_rows(const SolverVelLanes& u) {
    __m128 r0 = u.linear.x.v;
    __m128 r1 = u.linear.y.v;
    __m128 r2 = u.angular.v;
    __m128 r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {{r0, r1, r2, r3}};
}
#endif

// The velocities at `index`, lane by lane. Every index must be within `vels` (lanes without a
// constraint repeat a valid one).
inline SolverVelLanes gather_vels(std::span<const SolverVel> vels, const LaneIndices& index) {
#if VISTEL2D_SIMD_SSE2
    const auto at = [&](int i) { return _mm_load_ps(&vels[index[i]].linear.x); };
    return vel_lanes(at(0), at(1), at(2), at(3));
#else
    SolverVelLanes u;
    for (int i = 0; i < LANES; ++i) {
        const SolverVel& v = vels[index[i]];
        lane(u.linear.x, i) = v.linear.x;
        lane(u.linear.y, i) = v.linear.y;
        lane(u.angular, i) = v.angular;
    }
    return u;
#endif
}

// The same for lanes kept as byte offsets (`LaneBodies`).
[[gnu::always_inline]] inline SolverVelLanes gather_vels(std::span<const SolverVel> vels, const LaneBodies& bodies) {
    static_assert(sizeof(SolverVel) == LaneBodies::STRIDE);
#if VISTEL2D_SIMD_SSE2
    const char* base = reinterpret_cast<const char*>(vels.data());
    const auto at = [&](int i) { return _mm_load_ps(reinterpret_cast<const float*>(base + bodies.offset[i])); };
    return vel_lanes(at(0), at(1), at(2), at(3));
#else
    return gather_vels(vels, LaneIndices{bodies.index(0), bodies.index(1), bodies.index(2), bodies.index(3)});
#endif
}

// Stores the first `count` lanes back, in lane order.
inline void scatter_vels(std::span<SolverVel> vels, const LaneIndices& index, int count, const SolverVelLanes& u) {
#if VISTEL2D_SIMD_SSE2
    const VelRows rows = vel_rows(u);
    for (int i = 0; i < count; ++i) _mm_store_ps(&vels[index[i]].linear.x, rows.row[i]);
#else
    for (int i = 0; i < count; ++i) {
        SolverVel& v = vels[index[i]];
        v.linear = {lane(u.linear.x, i), lane(u.linear.y, i)};
        v.angular = lane(u.angular, i);
    }
#endif
}

[[gnu::always_inline]] inline void scatter_vels(std::span<SolverVel> vels, const LaneBodies& bodies, int count, const SolverVelLanes& u) {
#if VISTEL2D_SIMD_SSE2
    const VelRows rows = vel_rows(u);
    char* base = reinterpret_cast<char*>(vels.data());
    for (int i = 0; i < count; ++i) _mm_store_ps(reinterpret_cast<float*>(base + bodies.offset[i]), rows.row[i]);
#else
    scatter_vels(vels, LaneIndices{bodies.index(0), bodies.index(1), bodies.index(2), bodies.index(3)}, count, u);
#endif
}

// The poses at `poses`, lane by lane (bit copies).
inline SimdIso2 load_poses(const std::array<const Iso2*, LANES>& poses) {
    // A pose is four reals in a row: (cos, sin, tx, ty).
    static_assert(sizeof(Iso2) == 4 * sizeof(Real) && std::is_standard_layout_v<Iso2>);
    SimdReal cos, sin, tx, ty;
    transpose_four({reals_of(*poses[0]), reals_of(*poses[1]), reals_of(*poses[2]), reals_of(*poses[3])}, cos, sin, tx,
                   ty);
    return {cos, sin, tx, ty};
}

// The current poses of the solver bodies at `index`, lane by lane.
inline SimdIso2 gather_poses(std::span<const SolverBody> bodies, const LaneIndices& index) {
    return load_poses({&bodies[index[0]].position, &bodies[index[1]].position, &bodies[index[2]].position,
                       &bodies[index[3]].position});
}

// The solver body of lane i of `lanes`: a body is four velocities' worth of bytes.
inline const SolverBody& lane_body(std::span<const SolverBody> bodies, const LaneBodies& lanes, int i) {
    static_assert(sizeof(SolverBody) == 4 * LaneBodies::STRIDE);
    return *reinterpret_cast<const SolverBody*>(reinterpret_cast<const char*>(bodies.data()) +
                                                std::size_t{lanes.offset[i]} * 4);
}

inline SimdIso2 gather_poses(std::span<const SolverBody> bodies, const LaneBodies& lanes) {
    return load_poses({&lane_body(bodies, lanes, 0).position, &lane_body(bodies, lanes, 1).position,
                       &lane_body(bodies, lanes, 2).position, &lane_body(bodies, lanes, 3).position});
}

}  // namespace dravik2d
