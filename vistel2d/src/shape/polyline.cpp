#include "vistel2d/src/shape/polyline.hpp"

#include <algorithm>
#include <cmath>
#include <source_location>
#include <sstream>

#include "vistel2d/src/query/visitors/composite_point_containment_test.hpp"
#include "vistel2d/src/query/visitors/point_composite_shape_best_first_visitors.hpp"
#include "vistel2d/src/query/visitors/ray_composite_shape_best_first_visitors.hpp"
#include "vistel2d/src/utils/constants.hpp"
#include "vistel2d/src/utils/debug.hpp"

namespace vistel2d {

namespace {

[[noreturn]] void fatal_points_differ(Vec2 left, Vec2 right,
                                      std::source_location where = std::source_location::current()) {
    std::ostringstream l;
    std::ostringstream r;
    l << left;
    r << right;
    fatal_assert_eq_text(l.str(), r.str(), where);
}

}  // namespace

Polyline::Polyline(std::vector<Vec2> vertices, std::optional<std::vector<IndexPair>> indices)
    : vertices_(std::move(vertices)) {
    if (indices) {
        indices_ = std::move(*indices);
    } else {
        for (std::size_t i = 0; i + 1 < vertices_.size(); ++i) {
            indices_.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1)});
        }
    }
    std::vector<std::pair<std::uint32_t, Aabb>> leaves;
    leaves.reserve(indices_.size());
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        const auto id = static_cast<std::uint32_t>(i);
        leaves.emplace_back(id, segment(id).compute_local_aabb());
    }
    // Built once and never refitted, hence no dilation.
    qbvh_.clear_and_rebuild_with_splitter(leaves, CenterDataSplitter{true}, 0.0f);
}

Segment Polyline::segment(std::uint32_t i) const {
    const IndexPair& pair = checked_at(indices_, i);
    return {checked_at(vertices_, pair[0]), checked_at(vertices_, pair[1])};
}

std::vector<Polyline> Polyline::extract_connected_components() const {
    std::vector<Polyline> components;
    if (indices_.empty()) return components;
    std::size_t start = 0;
    std::uint32_t start_vertex = indices_[0][0];
    std::vector<Vec2> loop_vertices;
    std::vector<IndexPair> loop_indices;
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        const auto [a, b] = indices_[i];
        loop_vertices.push_back(checked_at(vertices_, a));
        const auto k = static_cast<std::uint32_t>(i - start);
        if (b != start_vertex) {
            loop_indices.push_back({k, k + 1});
            continue;
        }
        loop_indices.push_back({k, 0});
        components.emplace_back(std::move(loop_vertices), std::move(loop_indices));
        loop_vertices = {};
        loop_indices = {};
        if (i + 1 < indices_.size()) {
            start = i + 1;
            start_vertex = indices_[i + 1][0];
        }
    }
    return components;
}

std::uint32_t Polyline::next_in_loop(std::uint32_t i) const {
    const Vec2 end = segment(i).b;
    const auto n = static_cast<std::uint32_t>(indices_.size());
    // A loop that closes exactly where the next one opens is continued into the next one here:
    // telling them apart would take a walk along the whole loop.
    if (i + 1 < n && segment(i + 1).a == end) return i + 1;
    // Segment i closes its loop. With several loops (i + 1) mod n is another loop's segment: the
    // loop's first segment is the last one at or before i that starts at this point (no earlier
    // segment of the loop starts there, or the loop would have closed earlier).
    std::uint32_t found = INVALID_U32;
    auto visit = [&](std::uint32_t j) {
        if (j <= i && (found == INVALID_U32 || j > found) && segment(j).a == end) found = j;
        return true;
    };
    qbvh_.traverse_depth_first_node(BoundingVolumeIntersectionsVisitor(Aabb{end, end}, visit), 0);
    if (found == INVALID_U32) fatal_points_differ(segment((i + 1) % n).a, end);
    return found;
}

std::uint32_t Polyline::previous_in_loop(std::uint32_t i) const {
    const Vec2 start = segment(i).a;
    const auto n = static_cast<std::uint32_t>(indices_.size());
    if (i > 0 && segment(i - 1).b == start) return i - 1;
    // Segment i opens its loop: the loop's last segment is the first one at or after i that ends
    // at this point.
    std::uint32_t found = INVALID_U32;
    auto visit = [&](std::uint32_t j) {
        if (j >= i && j < found && segment(j).b == start) found = j;
        return true;
    };
    qbvh_.traverse_depth_first_node(BoundingVolumeIntersectionsVisitor(Aabb{start, start}, visit), 0);
    if (found == INVALID_U32) fatal_points_differ(segment(i > 0 ? i - 1 : n - 1).b, start);
    return found;
}

std::pair<PointProjection, std::pair<std::uint32_t, SegmentPointLocation>>
Polyline::project_local_point_assuming_solid_interior_ccw(Vec2 point) const {
    auto best =
        best_first_on_composite(*this, PointCompositeShapeProjWithLocationBestFirstVisitor<Polyline>(*this, point, false));
    if (!best) return {NO_PART_PROJECTION, {INVALID_U32, SegmentPointLocation::on_vertex(0)}};
    auto [proj, part] = *best;
    const auto [i, location] = part;

    const Segment seg = segment(i);
    const Vec2 d = seg.b - seg.a;
    if (d.norm_squared() <= EPSILON_SQUARED) return {proj, {i, location}};
    // Right of the segment: out of a region traced counter-clockwise.
    const Vec2 n = Vec2{d.y, -d.x} / d.norm();

    if (location.is_on_vertex()) {
        Vec2 neighbour_dir;
        if (location.vertex == 1) {
            const Segment next = segment(next_in_loop(i));
            neighbour_dir = next.b - next.a;
        } else {
            const Segment previous = segment(previous_in_loop(i));
            neighbour_dir = previous.a - previous.b;
        }
        const Real k = n.dot(neighbour_dir);
        if (std::fabs(k) > 0.001f * neighbour_dir.norm()) {
            // A reflex corner (the neighbour turns outwards) holds the points projecting onto it
            // inside the region, a convex corner outside.
            proj.is_inside = k >= 0.0f;
            return {proj, {i, location}};
        }
    }
    proj.is_inside = n.dot(point - proj.point) <= 0.0f;
    return {proj, {i, location}};
}

Polyline Polyline::scaled(Vec2 scale) && {
    for (Vec2& v : vertices_) v = v.component_mul(scale);
    qbvh_ = std::move(qbvh_).scaled(scale);
    return std::move(*this);
}

void Polyline::reverse() {
    for (IndexPair& pair : indices_) std::swap(pair[0], pair[1]);
    std::reverse(indices_.begin(), indices_.end());
    const auto n = static_cast<std::uint32_t>(indices_.size());
    // Each leaf keeps its box, which now belongs to the segment under the new id.
    qbvh_.rename_data([n](std::uint32_t k) { return n - 1 - k; });
}

// Ray casts and point queries walk the tree best-first and ask the segments.

std::optional<Real> Polyline::cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const {
    auto best = best_first_on_composite(
        *this, RayCompositeShapeToiBestFirstVisitor<Polyline>(*this, ray, max_time_of_impact, solid));
    if (!best) return std::nullopt;
    return best->second;
}

std::optional<RayHit> Polyline::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                              bool solid) const {
    // The segment's hit as it comes, with the segment's own feature.
    auto best = best_first_on_composite(
        *this, RayCompositeShapeToiAndNormalBestFirstVisitor<Polyline>(*this, ray, max_time_of_impact, solid));
    if (!best) return std::nullopt;
    return best->second;
}

std::optional<PointProjection> Polyline::project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                           Real max_dist) const {
    return projection_within(
        best_first_on_composite(*this, PointCompositeShapeProjWithLocationBestFirstVisitor<Polyline>(*this, point, solid)),
        point, max_dist);
}

PointProjection Polyline::project_local_point(Vec2 point, bool solid) const {
    auto best =
        best_first_on_composite(*this, PointCompositeShapeProjWithLocationBestFirstVisitor<Polyline>(*this, point, solid));
    return best ? best->first : NO_PART_PROJECTION;
}

std::pair<PointProjection, FeatureId> Polyline::project_local_point_and_get_feature(Vec2 point) const {
    // Never stops early: a point on a segment is not inside the polyline.
    auto best =
        best_first_on_composite(*this, PointCompositeShapeProjWithFeatureBestFirstVisitor<Polyline>(*this, point, false));
    if (!best) return {NO_PART_PROJECTION, FeatureId::unknown()};
    return {best->first, FeatureId::face(best->second.first)};
}

bool Polyline::contains_local_point(Vec2 point) const { return composite_contains_point(*this, point); }

void Polyline::debug_fmt(std::ostream& os) const {
    os << "Polyline { qbvh: " << qbvh_ << ", vertices: " << debug_list(vertices_) << ", indices: [";
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        os << (i > 0 ? ", " : "") << "[" << indices_[i][0] << ", " << indices_[i][1] << "]";
    }
    os << "] }";
}

static_assert(TypedSimdCompositeShape<Polyline>);

}  // namespace vistel2d
