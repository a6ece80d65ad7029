#include "vistel2d/src/bounding_volume/aabb.hpp"

#include <limits>

#include "vistel2d/src/types/ray.hpp"
#include "vistel2d/src/types/support_map.hpp"

namespace vistel2d {

std::optional<Aabb> Aabb::intersection(const Aabb& o) const {
    Aabb r{mins.sup(o.mins), maxs.inf(o.maxs)};
    if (r.maxs.x < r.mins.x || r.maxs.y < r.mins.y) return std::nullopt;
    return r;
}

InlineVec<Aabb, 4> Aabb::difference(const Aabb& rhs) const { return difference_with_cut_sequence(rhs).first; }

std::pair<InlineVec<Aabb, 4>, InlineVec<AabbCut, 4>> Aabb::difference_with_cut_sequence(const Aabb& rhs) const {
    InlineVec<Aabb, 4> pieces;
    InlineVec<AabbCut, 4> cuts;
    if (mins.x >= rhs.maxs.x || rhs.mins.x >= maxs.x || mins.y >= rhs.maxs.y || rhs.mins.y >= maxs.y) {
        pieces.push_back(*this);
        return {pieces, cuts};
    }
    Real x0 = mins.x;
    Real x1 = maxs.x;
    if (rhs.mins.x > mins.x) {
        pieces.push_back({{mins.x, mins.y}, {rhs.mins.x, maxs.y}});
        cuts.push_back({1, rhs.mins.x});
        x0 = rhs.mins.x;
    }
    if (maxs.x > rhs.maxs.x) {
        pieces.push_back({{rhs.maxs.x, mins.y}, {maxs.x, maxs.y}});
        cuts.push_back({-1, -rhs.maxs.x});
        x1 = rhs.maxs.x;
    }
    if (rhs.mins.y > mins.y) {
        pieces.push_back({{x0, mins.y}, {x1, rhs.mins.y}});
        cuts.push_back({2, rhs.mins.y});
    }
    if (maxs.y > rhs.maxs.y) {
        pieces.push_back({{x0, rhs.maxs.y}, {x1, maxs.y}});
        cuts.push_back({-2, -rhs.maxs.y});
    }
    return {pieces, cuts};
}

std::pair<Real, Real> Aabb::project_on_axis(Vec2 dir) const {
    Vec2 h = half_extents();
    Real c = center().dot(dir);
    Real r = std::fabs(h.x * dir.x) + std::fabs(h.y * dir.y);
    return {c - r, c + r};
}

SplitOutcome<Aabb> Aabb::canonical_split(int axis, Real bias, Real epsilon) const {
    if (axis != 0 && axis != 1) fatal("Matrix index out of bounds.");
    if (mins[axis] >= bias - epsilon) return SplitOutcome<Aabb>::positive_side();
    if (maxs[axis] <= bias + epsilon) return SplitOutcome<Aabb>::negative_side();
    Aabb left = *this;
    Aabb right = *this;
    left.maxs[axis] = bias;
    right.mins[axis] = bias;
    return SplitOutcome<Aabb>::pair(left, right);
}

AabbPointProjection Aabb::do_project_local_point(Vec2 p, bool solid) const {
    Vec2 mins_pt = mins - p;
    Vec2 pt_maxs = p - maxs;
    // fmax(NaN, 0) is 0, as the clamp must be.
    Vec2 shift = mins_pt.sup(Vec2::zeros()) - pt_maxs.sup(Vec2::zeros());
    // A NaN component counts as non-zero.
    if (!(shift.x == 0.0f && shift.y == 0.0f)) return {false, p + shift, shift};
    if (solid) return {true, p, Vec2::zeros()};

    Real best = -REAL_MAX;
    bool is_mins = false;
    int best_axis = 0;
    for (int axis = 0; axis < 2; ++axis) {
        if (mins_pt[axis] < pt_maxs[axis]) {
            if (pt_maxs[axis] > best) {
                best = pt_maxs[axis];
                is_mins = false;
                best_axis = axis;
            }
        } else if (mins_pt[axis] > best) {
            best = mins_pt[axis];
            is_mins = true;
            best_axis = axis;
        }
    }
    Vec2 s = Vec2::zeros();
    s[best_axis] = is_mins ? best : -best;
    return {true, p + s, s};
}

std::optional<Real> Aabb::cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const {
    Real tmin = 0.0f;
    Real tmax = max_time_of_impact;
    // Where the line leaves the box, not cut short by the maximum time.
    Real exit = std::numeric_limits<Real>::infinity();
    for (int axis = 0; axis < 2; ++axis) {
        Real o = ray.origin[axis];
        Real d = ray.dir[axis];
        if (d == 0.0f) {
            if (o < mins[axis] || o > maxs[axis]) return std::nullopt;
            continue;
        }
        Real inv = 1.0f / d;
        Real t1 = (mins[axis] - o) * inv;
        Real t2 = (maxs[axis] - o) * inv;
        // fmin/fmax: a NaN bound leaves the previous value.
        Real lo = std::fmin(t1, t2);
        Real hi = std::fmax(t1, t2);
        tmin = axis == 0 ? std::fmax(lo, 0.0f) : std::fmax(tmin, lo);
        tmax = std::fmin(tmax, hi);
        exit = std::fmin(exit, hi);
        if (tmin > tmax) return std::nullopt;
    }
    if (solid || tmin != 0.0f) return tmin;
    // From inside a hollow box the hit is the exit. When the ray ends (or, with a zero
    // direction, stays) inside the box there is no exit to report: the maximum time itself
    // would be a hit on nothing.
    if (!(exit <= max_time_of_impact)) return std::nullopt;
    return tmax;
}

namespace {

// The points are taken as they are by the local form: moving them by the identity would turn
// −0 into +0 and an infinite coordinate into NaN.
template <class Move>
Aabb point_cloud_aabb_with(std::span<const Vec2> points, Move move) {
    if (points.empty()) fatal("Point cloud Aabb construction: the input iterator should yield at least one point.");
    Vec2 first = move(points[0]);
    Aabb r{first, first};
    for (std::size_t i = 1; i < points.size(); ++i) r.take_point(move(points[i]));
    return r;
}

}  // namespace

Aabb local_point_cloud_aabb(std::span<const Vec2> points) {
    return point_cloud_aabb_with(points, [](Vec2 p) { return p; });
}

Aabb point_cloud_aabb(const Iso2& pose, std::span<const Vec2> points) {
    return point_cloud_aabb_with(points, [&pose](Vec2 p) { return pose.transform_point(p); });
}

Aabb local_support_map_aabb(const SupportMap& shape) {
    return {{shape.local_support_point(Vec2{-1.0f, 0.0f}).x, shape.local_support_point(Vec2{0.0f, -1.0f}).y},
            {shape.local_support_point(Vec2{1.0f, 0.0f}).x, shape.local_support_point(Vec2{0.0f, 1.0f}).y}};
}

}  // namespace vistel2d
