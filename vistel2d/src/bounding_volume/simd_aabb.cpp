/*
 * Holds the out-of-line operations on four boxes kept lane by lane. Four array-of-structs boxes
 * are packed into lanes with a 4×4 transpose, and one lane can be read or written, with
 * fatal_index on a bad index. Every lane is worked on its own, except in the merge into one box
 * and the all-pairs overlap test. The ray cast returns a mask together with entry times, and a
 * time means something only where the mask is set.
 */
#include "vistel2d/src/bounding_volume/simd_aabb.hpp"

#include <array>

#include "vistel2d/src/types/ray.hpp"

namespace vistel2d {

SimdRay SimdRay::splat(const Ray& ray) {
    return {SimdVec2::splat(ray.origin.x, ray.origin.y), SimdVec2::splat(ray.dir.x, ray.dir.y)};
}

SimdAabb SimdAabb::from(const std::array<Aabb, 4>& b) {
    // Each box is one row (mins.x, mins.y, maxs.x, maxs.y): the lanes are their transpose.
    static_assert(sizeof(Aabb) == 4 * sizeof(Real));
    // Each box's mins.x, mins.y, maxs.x and maxs.y are read as one four-real row. After the
    // transpose, r0 holds the four mins.x, r1 the mins.y, r2 the maxs.x and r3 the maxs.y.
    SimdReal r0 = SimdReal::load(&b[0].mins.x);
    SimdReal r1 = SimdReal::load(&b[1].mins.x);
    SimdReal r2 = SimdReal::load(&b[2].mins.x);
    SimdReal r3 = SimdReal::load(&b[3].mins.x);
    SimdReal::transpose(r0, r1, r2, r3);
    return {{r0, r1}, {r2, r3}};
}

Aabb SimdAabb::extract(int i) const {
    if (i < 0 || i > 3) fatal_index(static_cast<std::size_t>(i), 4);
    return {{mins.x.extract(i), mins.y.extract(i)}, {maxs.x.extract(i), maxs.y.extract(i)}};
}

void SimdAabb::replace(int i, const Aabb& b) {
    if (i < 0 || i > 3) fatal_index(static_cast<std::size_t>(i), 4);
    mins.x.replace(i, b.mins.x);
    mins.y.replace(i, b.mins.y);
    maxs.x.replace(i, b.maxs.x);
    maxs.y.replace(i, b.maxs.y);
}

Aabb SimdAabb::to_merged_aabb() const {
    // Without a NaN lane, the four reductions run side by side on the transpose, the greatest
    // taken as the least of the negated values (the same lane wins, so the same bits come back).
    if ((mins.x.simd_unordered(mins.y) | maxs.x.simd_unordered(maxs.y)).none()) [[likely]] {
        // Negating the maxs lets one minimum serve for both ends. After the transpose, each c_k
        // holds one box as (mins.x, mins.y, −maxs.x, −maxs.y).
        SimdReal c0 = mins.x;
        SimdReal c1 = mins.y;
        SimdReal c2 = -maxs.x;
        SimdReal c3 = -maxs.y;
        SimdReal::transpose(c0, c1, c2, c3);
        // Lane by lane, as the reduction over pairs: (0 against 1) against (2 against 3), the
        // earlier kept among equal values.
        const SimdReal r = c3.simd_min(c2).simd_min(c1.simd_min(c0));
        // Lanes 0 and 1 of r are the least mins. Lanes 2 and 3 are the negated greatest maxs,
        // which is why they are read back from −r. Example: mins.x 3, 1, 2, 4 gives lane 0 = 1.
        const auto lanes = r.to_array();
        const auto negated = (-r).to_array();
        return {{lanes[0], lanes[1]}, {negated[2], negated[3]}};
    }
    // A box holding a NaN (a part at a NaN pose) must not take the boxes of its neighbours with it.
    return {{mins.x.simd_horizontal_min_ignoring_nan(), mins.y.simd_horizontal_min_ignoring_nan()},
            {maxs.x.simd_horizontal_max_ignoring_nan(), maxs.y.simd_horizontal_max_ignoring_nan()}};
}

void SimdAabb::dilate_by_factor(SimdReal factor) {
    SimdBool valid = mins.x.simd_le(maxs.x);
    SimdReal dx = maxs.x * factor - mins.x * factor;
    SimdReal dy = maxs.y * factor - mins.y * factor;
    SimdReal zero = SimdReal::zero();
    dx = SimdReal::select(valid, dx, zero);
    dy = SimdReal::select(valid, dy, zero);
    mins = {mins.x - dx, mins.y - dy};
    maxs = {maxs.x + dx, maxs.y + dy};
}

// The rotated box's half extents are |cos|·h.x + |sin|·h.y and |sin|·h.x + |cos|·h.y. Example:
// h=(1,0) turned by 90° gives (0,1).
SimdAabb SimdAabb::transform_by(const SimdIso2& m) const {
    SimdVec2 c = m.transform_point(center());
    SimdVec2 h = half_extents();
    SimdReal ac = m.cos.simd_abs();
    SimdReal as = m.sin.simd_abs();
    SimdVec2 nh{ac * h.x + as * h.y, as * h.x + ac * h.y};
    return {c - nh, c + nh};
}

namespace {

template <int Lane>
SimdAabb splat_lane(const SimdAabb& b) {
    return {{b.mins.x.splat_lane<Lane>(), b.mins.y.splat_lane<Lane>()},
            {b.maxs.x.splat_lane<Lane>(), b.maxs.y.splat_lane<Lane>()}};
}

}  // namespace

// Lane i of self is broadcast to every lane and then tested against all four lanes of o.
std::array<SimdBool, 4> SimdAabb::intersects_permutations(const SimdAabb& o) const {
    return {splat_lane<0>(*this).intersects(o), splat_lane<1>(*this).intersects(o),
            splat_lane<2>(*this).intersects(o), splat_lane<3>(*this).intersects(o)};
}

// Per axis, this is how far the point lies outside the slab, clamped to 0 inside. Example: x-range
// [0,1] and p.x=3 give max(−3, 2, 0) = 2.
SimdReal SimdAabb::distance_to_local_point(const SimdVec2& p) const {
    SimdReal zero = SimdReal::zero();
    SimdReal dx = (mins.x - p.x).simd_max(p.x - maxs.x).simd_max(zero);
    SimdReal dy = (mins.y - p.y).simd_max(p.y - maxs.y).simd_max(zero);
    return (dx * dx + dy * dy).simd_sqrt();
}

SimdReal SimdAabb::distance_to_origin() const {
    SimdReal zero = SimdReal::zero();
    // This is the point distance with p at the origin: mins − 0 and 0 − maxs.
    SimdReal dx = mins.x.simd_max(-maxs.x).simd_max(zero);
    SimdReal dy = mins.y.simd_max(-maxs.y).simd_max(zero);
    return (dx * dx + dy * dy).simd_sqrt();
}

std::pair<SimdBool, SimdReal> SimdAabb::cast_local_ray(const SimdRay& ray, SimdReal max_toi) const {
    SimdReal zero = SimdReal::zero();
    SimdReal one = SimdReal::splat(1.0f);
    SimdReal lo = SimdReal::splat(-REAL_MAX);
    SimdReal hi = SimdReal::splat(REAL_MAX);

    SimdBool x_zero = ray.dir.x.simd_eq(zero);
    SimdBool y_zero = ray.dir.y.simd_eq(zero);
    // A zero direction makes inf or NaN here. The selects below swap those lanes for ±REAL_MAX, so
    // they never narrow the interval.
    SimdReal inv_x = one / ray.dir.x;
    SimdReal inv_y = one / ray.dir.y;
    SimdReal tx1 = SimdReal::select(x_zero, lo, (mins.x - ray.origin.x) * inv_x);
    SimdReal tx2 = SimdReal::select(x_zero, hi, (maxs.x - ray.origin.x) * inv_x);
    SimdReal ty1 = SimdReal::select(y_zero, lo, (mins.y - ray.origin.y) * inv_y);
    SimdReal ty2 = SimdReal::select(y_zero, hi, (maxs.y - ray.origin.y) * inv_y);

    // The entry is clamped to 0, and the exit starts at the maximum time. y_ok is taken after both
    // slabs, so it carries the x narrowing too.
    SimdReal tnear = tx1.simd_min(tx2).simd_max(zero);
    SimdReal tfar = max_toi.simd_min(tx1.simd_max(tx2));
    SimdBool x_ok = tnear.simd_le(tfar);
    tnear = tnear.simd_max(ty1.simd_min(ty2));
    tfar = tfar.simd_min(ty1.simd_max(ty2));
    SimdBool y_ok = tnear.simd_le(tfar);

    SimdBool x_in = mins.x.simd_le(ray.origin.x) & ray.origin.x.simd_le(maxs.x);
    SimdBool y_in = mins.y.simd_le(ray.origin.y) & ray.origin.y.simd_le(maxs.y);
    // A zero-direction axis accepts only when the origin lies inside that slab. Any other axis
    // accepts through its interval test.
    SimdBool x_accepts = (x_zero & x_in) | ((!x_zero) & x_ok);
    SimdBool y_accepts = (y_zero & y_in) | ((!y_zero) & y_ok);
    return {x_accepts & y_accepts, tnear};
}

std::ostream& operator<<(std::ostream& os, const SimdAabb& b) {
    auto mx = b.mins.x.to_array(), my = b.mins.y.to_array(), Mx = b.maxs.x.to_array(), My = b.maxs.y.to_array();
    os << "SimdAabb { mins: [";
    for (int i = 0; i < 4; ++i) os << (i ? ", " : "") << "[" << mx[i] << ", " << my[i] << "]";
    os << "], maxs: [";
    for (int i = 0; i < 4; ++i) os << (i ? ", " : "") << "[" << Mx[i] << ", " << My[i] << "]";
    return os << "] }";
}

}  // namespace vistel2d
