#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <utility>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/bounding_volume/split.hpp"
#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/utils/inline_vec.hpp"

namespace vistel2d {

struct Ray;
class SupportMap;

// Fails when a margin, a prediction distance or a border radius given to a box or a sphere
// is negative or not a number.
inline void check_loosening_margin(Real margin, std::source_location where = std::source_location::current()) {
    if (!(margin >= 0.0f)) fatal("The loosening margin must be positive.", where);
}

// A cut of `Aabb::difference_with_cut_sequence`: signed axis code (±1 for x, ±2 for y) and
// value; the part kept after the cut is where sign·coordinate ≥ value.
struct AabbCut {
    std::int8_t signed_axis = 0;
    Real value = 0.0f;
    bool operator==(const AabbCut&) const = default;
};

// The answer of a point projection on a box.
struct AabbPointProjection {
    bool is_inside = false;
    Vec2 point{};
    Vec2 shift{};
};

// Axis-aligned box.
struct Aabb {
    Vec2 mins{};
    Vec2 maxs{};

    static constexpr Aabb new_invalid() { return {Vec2::repeat(REAL_MAX), Vec2::repeat(-REAL_MAX)}; }
    static constexpr Aabb from_half_extents(Vec2 center, Vec2 half_extents) {
        return {center - half_extents, center + half_extents};
    }

    constexpr Vec2 center() const { return (mins + maxs) * 0.5f; }
    constexpr Vec2 half_extents() const { return (maxs - mins) * 0.5f; }
    constexpr Vec2 extents() const { return maxs - mins; }
    constexpr Real volume() const { return (maxs.x - mins.x) * (maxs.y - mins.y); }

    Aabb merged(const Aabb& o) const { return {mins.inf(o.mins), maxs.sup(o.maxs)}; }
    void merge(const Aabb& o) { *this = merged(o); }

    Aabb loosened(Real margin) const {
        check_loosening_margin(margin);
        return {mins - Vec2::repeat(margin), maxs + Vec2::repeat(margin)};
    }
    void loosen(Real margin) { *this = loosened(margin); }

    Aabb transform_by(const Iso2& m) const {
        Vec2 c = m.transform_point(center());
        Vec2 h = half_extents();
        Real ac = std::fabs(m.rotation.c);
        Real as = std::fabs(m.rotation.s);
        Vec2 nh{ac * h.x + as * h.y, as * h.x + ac * h.y};
        return {c - nh, c + nh};
    }

    constexpr bool intersects(const Aabb& o) const {
        return mins.x <= o.maxs.x && o.mins.x <= maxs.x && mins.y <= o.maxs.y && o.mins.y <= maxs.y;
    }
    constexpr bool contains(const Aabb& o) const {
        return mins.x <= o.mins.x && mins.y <= o.mins.y && o.maxs.x <= maxs.x && o.maxs.y <= maxs.y;
    }
    constexpr bool contains_local_point(Vec2 p) const {
        return mins.x <= p.x && p.x <= maxs.x && mins.y <= p.y && p.y <= maxs.y;
    }

    void take_point(Vec2 p) {
        mins = mins.inf(p);
        maxs = maxs.sup(p);
    }

    std::optional<Aabb> intersection(const Aabb& o) const;
    InlineVec<Aabb, 4> difference(const Aabb& rhs) const;
    std::pair<InlineVec<Aabb, 4>, InlineVec<AabbCut, 4>> difference_with_cut_sequence(const Aabb& rhs) const;
    // (c·dir − r, c·dir + r)
    std::pair<Real, Real> project_on_axis(Vec2 dir) const;
    SplitOutcome<Aabb> canonical_split(int axis, Real bias, Real epsilon) const;

    AabbPointProjection do_project_local_point(Vec2 p, bool solid) const;
    // Slab test; with solid false a ray starting inside hits where it leaves.
    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const;

    constexpr bool operator==(const Aabb&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Aabb& b) {
    return os << "Aabb { mins: " << b.mins << ", maxs: " << b.maxs << " }";
}

// Box of a non-empty list of points.
Aabb local_point_cloud_aabb(std::span<const Vec2> points);
// Box of a non-empty list of points, each moved by the pose.
Aabb point_cloud_aabb(const Iso2& pose, std::span<const Vec2> points);
// Box from the support points toward the four axis directions.
Aabb local_support_map_aabb(const SupportMap& shape);

}  // namespace vistel2d
