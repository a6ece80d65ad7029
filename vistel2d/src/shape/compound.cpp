#include "vistel2d/src/shape/compound.hpp"

#include <cmath>

#include "vistel2d/src/query/visitors/composite_point_containment_test.hpp"
#include "vistel2d/src/query/visitors/point_composite_shape_best_first_visitors.hpp"
#include "vistel2d/src/query/visitors/ray_composite_shape_best_first_visitors.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/transformation/hertel_mehlhorn.hpp"
#include "vistel2d/src/utils/debug.hpp"

namespace vistel2d {

Compound::Compound(std::vector<std::pair<Iso2, SharedShape>> shapes) : shapes_(std::move(shapes)) {
    if (shapes_.empty()) fatal("A compound shape must contain at least one shape.");
    std::vector<std::pair<std::uint32_t, Aabb>> leaves;
    leaves.reserve(shapes_.size());
    aabbs_.reserve(shapes_.size());
    for (std::size_t i = 0; i < shapes_.size(); ++i) {
        const auto& [pose, shape] = shapes_[i];
        const Aabb box = shape->compute_aabb(pose);
        aabbs_.push_back(box);
        leaves.emplace_back(static_cast<std::uint32_t>(i), box);
        if (shape->as_composite_shape() != nullptr) fatal("Nested composite shapes are not allowed.");
        aabb_.merge(box);
    }
    // Built once and never refitted, hence no dilation.
    qbvh_.clear_and_rebuild_with_splitter(leaves, CenterDataSplitter{true}, 0.0f);
}

// Ray casts and point queries walk the tree best-first and ask the parts at their poses.

std::optional<Real> Compound::cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const {
    auto best = best_first_on_composite(
        *this, RayCompositeShapeToiBestFirstVisitor<Compound>(*this, ray, max_time_of_impact, solid));
    if (!best) return std::nullopt;
    return best->second;
}

std::optional<RayHit> Compound::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                              bool solid) const {
    // The part's hit as it comes: its own feature, its normal already in the compound's frame.
    auto best = best_first_on_composite(
        *this, RayCompositeShapeToiAndNormalBestFirstVisitor<Compound>(*this, ray, max_time_of_impact, solid));
    if (!best) return std::nullopt;
    return best->second;
}

std::optional<PointProjection> Compound::project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                           Real max_dist) const {
    return projection_within(
        best_first_on_composite(*this, PointCompositeShapeProjBestFirstVisitor<Compound>(*this, point, solid)),
        point, max_dist);
}

PointProjection Compound::project_local_point(Vec2 point, bool solid) const {
    auto best = best_first_on_composite(*this, PointCompositeShapeProjBestFirstVisitor<Compound>(*this, point, solid));
    // A compound always has parts, but a point at no finite distance from them meets none.
    return best ? best->first : NO_PART_PROJECTION;
}

std::pair<PointProjection, FeatureId> Compound::project_local_point_and_get_feature(Vec2 point) const {
    return {project_local_point(point, false), FeatureId::unknown()};
}

bool Compound::contains_local_point(Vec2 point) const { return composite_contains_point(*this, point); }

std::unique_ptr<Shape> Compound::scale_dyn(Vec2 scale, std::uint32_t subdivisions) const {
    std::vector<std::pair<Iso2, SharedShape>> scaled;
    scaled.reserve(shapes_.size());
    for (const auto& [pose, shape] : shapes_) {
        std::unique_ptr<Shape> part = shape->scale_dyn(scale, subdivisions);
        if (!part) return nullptr;
        scaled.emplace_back(Iso2{pose.rotation, pose.translation.component_mul(scale)}, SharedShape(std::move(part)));
    }
    return std::make_unique<Compound>(std::move(scaled));
}

Real Compound::ccd_thickness() const {
    Real thickness = REAL_MAX;
    for (const auto& [pose, shape] : shapes_) thickness = std::fmin(thickness, shape->ccd_thickness());
    return thickness;
}

Real Compound::ccd_angular_thickness() const {
    Real thickness = 0.0f;
    for (const auto& [pose, shape] : shapes_) thickness = std::fmax(thickness, shape->ccd_angular_thickness());
    return thickness;
}

void Compound::debug_fmt(std::ostream& os) const {
    os << "Compound { shapes: [";
    for (std::size_t i = 0; i < shapes_.size(); ++i) {
        if (i > 0) os << ", ";
        os << "(" << shapes_[i].first << ", " << shapes_[i].second << ")";
    }
    os << "], qbvh: " << qbvh_ << ", aabbs: " << debug_list(aabbs_) << ", aabb: " << aabb_ << " }";
}

std::optional<Compound> Compound::decompose_triangles(std::span<const Vec2> vertices,
                                                      std::span<const std::array<std::uint32_t, 3>> triangles) {
    // No triangle, no piece: a compound cannot be empty.
    if (triangles.empty()) return std::nullopt;
    std::vector<std::pair<Iso2, SharedShape>> parts;
    for (const std::vector<std::uint32_t>& piece : hertel_mehlhorn_idx(vertices, triangles)) {
        std::vector<Vec2> points;
        points.reserve(piece.size());
        for (std::uint32_t i : piece) points.push_back(checked_at(vertices, i));
        if (points.size() == 3) {
            parts.emplace_back(Iso2::identity(), SharedShape(std::make_unique<Triangle>(points[0], points[1], points[2])));
            continue;
        }
        std::optional<ConvexPolygon> polygon = ConvexPolygon::from_convex_polyline(std::move(points));
        if (!polygon) return std::nullopt;
        parts.emplace_back(Iso2::identity(), SharedShape(std::make_unique<ConvexPolygon>(std::move(*polygon))));
    }
    return Compound(std::move(parts));
}

static_assert(TypedSimdCompositeShape<Compound>);

}  // namespace vistel2d
