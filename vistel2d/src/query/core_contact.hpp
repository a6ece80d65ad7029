#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/types/support_map.hpp"

// Every convex shape of this library is a core (a point, a segment or a convex polygon) grown by
// a radius. The signed distance of two such shapes is the largest separation of their cores
// along any direction, less the two radii; in the plane the directions that can give it are the
// cores' edge normals (and a segment's own direction) when the cores overlap, and the direction
// between their nearest points when they are apart. A few dozen projections answer it exactly,
// up to rounding. The support-map queries take this answer where their iterations end on a stop
// rule instead of converging: what a stop leaves behind has no tie to the pair's own normal.

namespace vistel2d {

// A shape's core in its own frame and the radius it is grown by.
class ShapeCore {
public:
    // The core of a support map of a kind this library defines; none for any other kind.
    static std::optional<ShapeCore> of(const SupportMap& g);

    std::size_t size() const { return count_; }
    Vec2 point(std::size_t i) const { return (shared_ != nullptr ? shared_[i] : own_[i]) * scale_; }
    Real radius() const { return radius_ * scale_; }

private:
    // The shape's own list of points (a polygon's), or `own_` for points it does not store.
    const Vec2* shared_ = nullptr;
    std::array<Vec2, 4> own_{};
    std::size_t count_ = 0;
    Real radius_ = 0.0f;
    Real scale_ = 1.0f;
};

// The contact of two shapes, shape 2 placed in frame 1 by pos12: a witness point on each shape and
// the unit normal of shape 1 toward shape 2, all in frame 1, and the signed distance along it
// (negative when the shapes overlap). The witnesses stand that distance apart along the normal.
struct CoreContact {
    Vec2 point1{};
    Vec2 point2{};
    Vec2 normal{};
    Real dist = 0.0f;
};

// None when either shape is of a kind without a known core, or when their coordinates come so
// near the largest float that squared lengths overflow (the queries scale such pairs down first).
std::optional<CoreContact> core_contact(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2);

// The same for two cores.
std::optional<CoreContact> core_contact(const Iso2& pos12, const ShapeCore& core1, const ShapeCore& core2);

}  // namespace vistel2d
