#include "vistel2d/src/transformation/convex_hull2.hpp"

#include <optional>
#include <utility>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/transformation/convex_hull_utils.hpp"

namespace vistel2d {

namespace {

// 100 ε, absolute: in the units of the coordinates.
constexpr Real OUTSIDE_TOLERANCE = 1.1920929e-5f;

// One edge of the hull under construction. Facets are never removed, only marked invalid, so
// positions in the facet list stay valid as ring links.
struct SegmentFacet {
    std::size_t start;
    std::size_t end;
    Vec2 normal;
    std::size_t prev_facet;
    std::size_t next_facet;
    std::vector<std::size_t> outside_points;
    bool valid;

    static SegmentFacet new_(std::span<const Vec2> points, std::size_t start, std::size_t end, std::size_t prev,
                             std::size_t next) {
        const Vec2 d = points[end] - points[start];
        const Real len = d.norm();
        return {start, end, Vec2{d.y, -d.x} / len, prev, next, {}, len != 0.0f};
    }

    // A NaN distance is not outside.
    bool can_see(std::span<const Vec2> points, std::size_t q) const {
        return (points[q] - points[start]).dot(normal) > OUTSIDE_TOLERANCE;
    }
};

[[noreturn]] void fatal_no_hull() { fatal("Failed to build the 2d convex hull of this point cloud."); }

// No point gives a dot product along a direction when every coordinate is NaN.
std::size_t found(std::optional<std::size_t> id) {
    if (!id) fatal_no_hull();
    return *id;
}

}  // namespace

std::vector<std::size_t> convex_hull2_idx(std::span<const Vec2> points) {
    if (points.size() < 2) fatal("assertion failed: points.len() >= 2");

    // Two distinct extreme points to start the ring from.
    const std::size_t p1 = found(support_point_id(Vec2{1.0f, 0.0f}, points));
    std::size_t p2 = p1;
    for (Vec2 dir : {Vec2{-1.0f, 0.0f}, Vec2{0.0f, -1.0f}, Vec2{0.0f, 1.0f}}) {
        p2 = found(support_point_id(dir, points));
        if ((points[p1] - points[p2]).norm_squared() != 0.0f) break;
    }
    if (p1 == p2) fatal_no_hull();

    std::vector<SegmentFacet> facets;
    facets.reserve(8);
    facets.push_back(SegmentFacet::new_(points, p1, p2, 1, 1));
    facets.push_back(SegmentFacet::new_(points, p2, p1, 0, 0));

    std::vector<std::size_t> undecided;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == p1 || i == p2) continue;
        if (facets[0].can_see(points, i)) {
            facets[0].outside_points.push_back(i);
        } else if (facets[1].can_see(points, i)) {
            facets[1].outside_points.push_back(i);
        } else {
            // Exactly on the initial line for now; a later facet may still see it.
            undecided.push_back(i);
        }
    }

    for (std::size_t i = 0; i < facets.size(); ++i) {
        if (!facets[i].valid) continue;
        const auto support = indexed_support_point_id(facets[i].normal, points, facets[i].outside_points);
        if (!support) continue;
        const std::size_t s = *support;

        facets[i].valid = false;
        const std::size_t a = facets.size();
        const std::size_t b = a + 1;
        const std::size_t prev = facets[i].prev_facet;
        const std::size_t next = facets[i].next_facet;

        SegmentFacet fa = SegmentFacet::new_(points, facets[prev].end, s, prev, b);
        SegmentFacet fb = SegmentFacet::new_(points, s, facets[next].start, a, next);
        facets[prev].next_facet = a;
        facets[next].prev_facet = b;

        // The replaced facet's points are either outside a new facet or inside the hull.
        const std::vector<std::size_t> outside = std::move(facets[i].outside_points);
        facets[i].outside_points.clear();
        for (std::size_t q : outside) {
            if (q == s) continue;
            if (fa.can_see(points, q)) {
                fa.outside_points.push_back(q);
            } else if (fb.can_see(points, q)) {
                fb.outside_points.push_back(q);
            }
        }

        std::size_t k = 0;
        while (k < undecided.size()) {
            const std::size_t q = undecided[k];
            if (fa.can_see(points, q)) {
                fa.outside_points.push_back(q);
            } else if (fb.can_see(points, q)) {
                fb.outside_points.push_back(q);
            } else {
                ++k;
                continue;
            }
            undecided[k] = undecided.back();
            undecided.pop_back();
        }

        facets.push_back(std::move(fa));
        facets.push_back(std::move(fb));
    }

    std::size_t first = 0;
    while (first < facets.size() && !facets[first].valid) ++first;
    // Every facet degenerate: the points are too close together to give an edge a direction.
    if (first == facets.size()) fatal_no_hull();

    std::vector<std::size_t> result;
    std::size_t f = first;
    do {
        if (facets[f].valid) result.push_back(facets[f].start);
        f = facets[f].next_facet;
    } while (f != first);
    return result;
}

std::vector<Vec2> convex_hull2(std::span<const Vec2> points) {
    const std::vector<std::size_t> ids = convex_hull2_idx(points);
    std::vector<Vec2> result;
    result.reserve(ids.size());
    for (std::size_t i : ids) result.push_back(points[i]);
    return result;
}

}  // namespace vistel2d
