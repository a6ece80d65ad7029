#pragma once

#include <type_traits>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/types/feature_id.hpp"

namespace vistel2d {

// A convex shape given by its support points: the points farthest along a direction.
class SupportMap {
public:
    virtual ~SupportMap() = default;

    // Any non-zero direction, local frame.
    virtual Vec2 local_support_point(Vec2 dir) const = 0;
    // A unit direction, local frame.
    virtual Vec2 local_support_point_toward(Vec2 unit_dir) const { return local_support_point(unit_dir); }
    // A direction in the frame in which the shape stands at `pose`.
    virtual Vec2 support_point(const Iso2& pose, Vec2 dir) const { return placed_support_point(*this, pose, dir); }
    virtual Vec2 support_point_toward(const Iso2& pose, Vec2 unit_dir) const {
        return pose.transform_point(local_support_point_toward(pose.inverse_transform_vector(unit_dir)));
    }
    // The side of the smallest square about the local origin that holds the shape (a bound is
    // enough): the length by which the queries scale their absolute tolerances for small shapes.
    // Unknown by default (the largest finite value), which keeps the tolerances as they are.
    virtual Real local_size() const { return REAL_MAX; }

protected:
    // The default placed support point, written once for the interface and for the concrete
    // shapes that keep it (`support_point_of`).
    template <class G>
    static Vec2 placed_support_point(const G& g, const Iso2& pose, Vec2 dir) {
        return pose.transform_point(g.local_support_point(pose.inverse_transform_vector(dir)));
    }

    template <class G>
    friend Vec2 support_point_of(const G& g, const Iso2& pose, Vec2 dir);
};

// `g.support_point(pose, dir)`, with the local support operation called directly when G is a
// final shape that keeps the default placement: the default would reach it through the table.
template <class G>
Vec2 support_point_of(const G& g, const Iso2& pose, Vec2 dir) {
    using Default = Vec2 (SupportMap::*)(const Iso2&, Vec2) const;
    if constexpr (std::is_final_v<G> && std::is_same_v<decltype(&G::support_point), Default>) {
        return SupportMap::placed_support_point(g, pose, dir);
    } else {
        return g.support_point(pose, dir);
    }
}

// A support map that can also give the face or vertex most aligned with a direction.
class PolygonalFeatureMap : public SupportMap {
public:
    virtual void local_support_feature(Vec2 unit_dir, PolygonalFeature& out) const = 0;
    // Always false in the plane.
    virtual bool is_convex_polyhedron() const { return false; }
};

}  // namespace vistel2d
