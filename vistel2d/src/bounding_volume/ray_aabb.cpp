/*
 * Clips a line by a box one slab at a time, x first and then y, keeping the entry and exit
 * parameters, the box side crossed at each end and the normal there. `ray_aabb` then turns the
 * clip into a ray hit within a maximum time. It picks the entry, or the exit when the origin is
 * inside a hollow box.
 */
#include "vistel2d/src/bounding_volume/ray_aabb.hpp"

namespace vistel2d {

namespace {

// Where a line crosses the slab mins ≤ coordinate ≤ maxs of one axis, from its origin and direction
// components on that axis. False when the line runs parallel to the slab outside it.
struct Slab {
    bool crosses = false;
    Real lo = 0.0f;
    Real hi = 0.0f;
    // Entering through the mins side.
    bool forward = true;
};

// With a zero direction `out` is left untouched, so `crosses` stays false, and the answer only
// says whether the origin lies in the slab. Example: o=0, d=2, slab [1, 3] gives t1=0.5 and
// t2=1.5, so the line is forward, lo=0.5 and hi=1.5. A negative d swaps them, and the line enters
// through the maxs side.
bool line_slab(Real o, Real d, Real mins, Real maxs, Slab& out) {
    if (d == 0.0f) return !(o < mins || o > maxs);
    Real inv = 1.0f / d;
    Real t1 = (mins - o) * inv;
    Real t2 = (maxs - o) * inv;
    out.crosses = true;
    out.forward = t1 <= t2;
    out.lo = out.forward ? t1 : t2;
    out.hi = out.forward ? t2 : t1;
    return true;
}

// Side ±1 gives the unit vector ±x and side ±2 gives ±y. Callers pass 0 only after they have
// checked it.
Vec2 axis_vector(int side) {
    int axis = side < 0 ? -side : side;
    Real sign = side < 0 ? -1.0f : 1.0f;
    return axis == 1 ? Vec2{sign, 0.0f} : Vec2{0.0f, sign};
}

}  // namespace

std::optional<ClippedLine> clip_aabb_line(const Aabb& box, Vec2 o, Vec2 d) {
    // Both bounds start at ±REAL_MAX, so a slab with a zero direction on x leaves them open for
    // the y slab to narrow.
    Real tmin = -REAL_MAX;
    Real tmax = REAL_MAX;
    int near_side = 0;
    int far_side = 0;
    bool near_unbound = false;
    bool far_unbound = false;

    Slab sx;
    if (!line_slab(o.x, d.x, box.mins.x, box.maxs.x, sx)) return std::nullopt;
    if (sx.crosses) {
        // A lo at or below −REAL_MAX (a tiny direction overflows 1/d) gets no side. Its normal
        // later comes from −d/|d|.
        if (sx.lo > -REAL_MAX) {
            tmin = sx.lo;
            near_side = sx.forward ? 1 : -1;
        } else {
            near_unbound = true;
        }
        if (sx.hi < REAL_MAX) {
            // An exit behind the origin puts the whole box behind the line's forward half, so it
            // is rejected here and no clip ever reports a negative exit.
            if (sx.hi < 0.0f) return std::nullopt;
            tmax = sx.hi;
            far_side = sx.forward ? -1 : 1;
        } else {
            far_unbound = true;
        }
        if (tmin > tmax) return std::nullopt;
    }

    Slab sy;
    if (!line_slab(o.y, d.y, box.mins.y, box.maxs.y, sy)) return std::nullopt;
    if (sy.crosses) {
        // Only a strictly earlier y exit takes over the far end. An equal one means the line
        // leaves through a corner: far_side keeps its x code, but the normal becomes −d/|d|.
        // Example: box [0,1]², o=(−1,−1), d=(1,1) gives entry t=1 side 1, exit t=2 side −1, and
        // both normals are (−0.707, −0.707).
        if (sy.hi < tmax) {
            tmax = sy.hi;
            far_side = sy.forward ? -2 : 2;
            far_unbound = false;
        } else if (sy.hi == tmax) {
            far_unbound = true;
        }
        if (tmax < 0.0f) return std::nullopt;
        if (sy.lo > tmin) {
            tmin = sy.lo;
            near_side = sy.forward ? 2 : -2;
            near_unbound = false;
        } else if (sy.lo == tmin) {
            near_unbound = true;
        }
        if (tmin > tmax) return std::nullopt;
    }

    // When neither slab is crossed (zero direction, origin inside), the ends keep ±REAL_MAX, side
    // 0 and a zero normal. d is never normalised in that case.
    Vec2 back = Vec2::zeros();
    if (near_unbound || far_unbound) {
        Real n = d.norm();
        back = -d / n;
    }
    ClippedLine r;
    // Entry takes minus the side's axis vector and exit takes the vector itself. For a line moving
    // along +x that is entry side 1 → (−1,0) and exit side −1 → (−1,0), so both oppose d.
    r.entry = {tmin, near_unbound ? back : (near_side == 0 ? Vec2::zeros() : -axis_vector(near_side)), near_side};
    r.exit = {tmax, far_unbound ? back : (far_side == 0 ? Vec2::zeros() : axis_vector(far_side)), far_side};
    return r;
}

std::optional<ClippedLineEnd> ray_aabb(const Aabb& box, const Ray& ray, Real max_time_of_impact, bool solid) {
    auto clip = clip_aabb_line(box, ray.origin, ray.dir);
    if (!clip) return std::nullopt;
    const ClippedLineEnd& entry = clip->entry;
    const ClippedLineEnd& exit = clip->exit;
    if (entry.t < 0.0f) {
        // The origin is inside (or the whole box is behind it along a zero direction).
        if (solid) return ClippedLineEnd{0.0f, Vec2::zeros(), exit.side};
        // Written as !(≥), so a NaN maximum time also gives no hit.
        if (!(max_time_of_impact >= exit.t)) return std::nullopt;
        return exit;
    }
    if (!(max_time_of_impact >= entry.t)) return std::nullopt;
    return entry;
}

}  // namespace vistel2d
