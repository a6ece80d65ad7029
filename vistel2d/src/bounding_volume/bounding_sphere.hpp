/*
 * A circle bound, a center and a radius, whose pose moves only the center, whose margin adds to
 * the radius, and which prints in the same form as a box.
 */
#pragma once

#include "vistel2d/src/bounding_volume/aabb.hpp"

namespace vistel2d {

struct BoundingSphere {
    Vec2 center{};
    Real radius = 0.0f;

    BoundingSphere transform_by(const Iso2& m) const { return {m.transform_point(center), radius}; }
    // A negative or NaN margin stops in check_loosening_margin before the radius grows.
    BoundingSphere loosened(Real margin) const {
        check_loosening_margin(margin);
        return {center, radius + margin};
    }
    bool operator==(const BoundingSphere&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const BoundingSphere& s) {
    return os << "BoundingSphere { center: " << s.center << ", radius: " << s.radius << " }";
}

}  // namespace vistel2d
