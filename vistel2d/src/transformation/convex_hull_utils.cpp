/*
 * Picks, by one linear scan, the point that reaches farthest along a direction, either over all
 * points or over a listed subset.
 */
#include "vistel2d/src/transformation/convex_hull_utils.hpp"

#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {

std::optional<std::size_t> support_point_id(Vec2 direction, std::span<const Vec2> points) {
    // Only products above -REAL_MAX are taken, so a non-empty list whose every product is NaN or
    // not above that value gives none.
    Real best_dot = -REAL_MAX;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Real dot = points[i].dot(direction);
        if (dot > best_dot) {
            best_dot = dot;
            best = i;
        }
    }
    return best;
}

std::optional<std::size_t> indexed_support_point_id(Vec2 direction, std::span<const Vec2> points,
                                                    std::span<const std::size_t> indices) {
    Real best_dot = -REAL_MAX;
    std::optional<std::size_t> best;
    for (std::size_t i : indices) {
        const Real dot = checked_at(points, i).dot(direction);
        if (dot > best_dot) {
            best_dot = dot;
            best = i;
        }
    }
    return best;
}

}  // namespace vistel2d
