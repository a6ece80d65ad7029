/*
 * Merges a triangulation's triangles into larger convex polygons. Each triangle starts as its own
 * polygon. Polygon i is joined with a later polygon that shares one of its edges in the opposite
 * direction, as long as both ends of that shared edge stay convex. The edge scan of polygon i
 * restarts after every merge.
 */
#include "vistel2d/src/transformation/hertel_mehlhorn.hpp"

#include <cstddef>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/utils/geometry.hpp"

namespace vistel2d {

namespace {

// Counter-clockwise or straight turn a → b → c.
bool is_convex_corner(std::span<const Vec2> points, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return corner_direction(checked_at(points, a), checked_at(points, b), checked_at(points, c)) !=
           CornerDirection::Clockwise;
}

std::size_t wrap(std::size_t i, std::size_t n) { return i % n; }

}  // namespace

std::vector<std::vector<std::uint32_t>> hertel_mehlhorn_idx(std::span<const Vec2> points,
                                                            std::span<const std::array<std::uint32_t, 3>> triangles) {
    std::vector<std::vector<std::uint32_t>> polys;
    polys.reserve(triangles.size());
    for (const auto& t : triangles) polys.push_back({t[0], t[1], t[2]});

    std::vector<std::uint32_t> merged;
    for (std::size_t i = 0; i < polys.size(); ++i) {
        std::size_t j = 0;
        while (j < polys[i].size()) {
            const std::vector<std::uint32_t>& p = polys[i];
            const std::size_t np = p.size();
            const std::uint32_t d1 = p[j];
            const std::uint32_t d2 = p[wrap(j + 1, np)];

            // The first later polygon that runs the edge the other way.
            std::size_t qi = polys.size();
            std::size_t m = 0;
            // Only later polygons are searched, and the outer loop stops at the first match.
            for (std::size_t k = i + 1; k < polys.size() && qi == polys.size(); ++k) {
                const std::vector<std::uint32_t>& q = polys[k];
                for (std::size_t mm = 0; mm < q.size(); ++mm) {
                    if (q[mm] == d2 && q[wrap(mm + 1, q.size())] == d1) {
                        qi = k;
                        m = mm;
                        break;
                    }
                }
            }
            if (qi == polys.size()) {
                ++j;
                continue;
            }

            const std::vector<std::uint32_t>& q = polys[qi];
            const std::size_t nq = q.size();
            // The corner at d1 runs from p's vertex before d1 to q's vertex after d1, and the
            // corner at d2 runs from q's vertex before d2 to p's vertex after d2. A clockwise turn
            // at either would make the merged polygon non-convex.
            if (!is_convex_corner(points, p[wrap(j + np - 1, np)], d1, q[wrap(m + 2, nq)]) ||
                !is_convex_corner(points, q[wrap(m + nq - 1, nq)], d2, p[wrap(j + 2, np)])) {
                ++j;
                continue;
            }

            // P from d2 round to just before d1, then Q from d1 round to just before d2.
            merged.clear();
            // p = [0,1,2] with j = 1 and q = [2,1,3] with m = 0 give 2, 0 and then 1, 3, so the
            // result is [2,0,1,3].
            for (std::size_t k = 0; k + 1 < np; ++k) merged.push_back(p[wrap(j + 1 + k, np)]);
            for (std::size_t k = 0; k + 1 < nq; ++k) merged.push_back(q[wrap(m + 1 + k, nq)]);
            // Built in a separate buffer because p aliases polys[i]. Erasing qi, which is above i,
            // leaves polys[i] in place.
            polys[i].assign(merged.begin(), merged.end());
            polys.erase(polys.begin() + static_cast<std::ptrdiff_t>(qi));
            // The merged polygon has different edges, so its scan starts again.
            j = 0;
        }
    }
    return polys;
}

std::vector<std::vector<Vec2>> hertel_mehlhorn(std::span<const Vec2> points,
                                               std::span<const std::array<std::uint32_t, 3>> triangles) {
    const auto ids = hertel_mehlhorn_idx(points, triangles);
    std::vector<std::vector<Vec2>> result;
    result.reserve(ids.size());
    for (const auto& poly : ids) {
        std::vector<Vec2>& pts = result.emplace_back();
        pts.reserve(poly.size());
        for (std::uint32_t i : poly) pts.push_back(checked_at(points, i));
    }
    return result;
}

}  // namespace vistel2d
