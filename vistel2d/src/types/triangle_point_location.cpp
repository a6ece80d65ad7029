/*
 * Expands a triangle location into the weights of a, b and c.
 */
#include "vistel2d/src/types/triangle_point_location.hpp"

#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {

std::optional<std::array<Real, 3>> TrianglePointLocation::barycentric_coordinates() const {
    switch (kind) {
        case Kind::OnVertex: {
            std::array<Real, 3> r{};
            checked_at(r, index) = 1.0f;
            return r;
        }
        case Kind::OnEdge:
            // The edge pair fills the slots of the edge's two corners; edge 1 with coords (0.25,
            // 0.75) gives (0, 0.25, 0.75), and edge 2, a→c, skips b.
            switch (index) {
                case 0: return std::array<Real, 3>{coords[0], coords[1], 0.0f};
                case 1: return std::array<Real, 3>{0.0f, coords[0], coords[1]};
                case 2: return std::array<Real, 3>{coords[0], 0.0f, coords[1]};
                default: fatal("internal error: entered unreachable code");
            }
        case Kind::OnFace: return coords;
        // A point inside a solid triangle has no weights, so it falls through to nullopt.
        case Kind::OnSolid: break;
    }
    return std::nullopt;
}

}  // namespace vistel2d
