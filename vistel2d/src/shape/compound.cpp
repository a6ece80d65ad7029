/*
 * Builds a compound from posed parts and answers its queries by looping over those parts. The
 * constructor stores each part's box in the compound's frame, builds the tree with part indices as
 * leaf ids, and widens one overall box to cover every part. Mass properties of a part list are
 * merged here about their common center of mass.
 */
#include "vistel2d/src/shape/compound.hpp"

#include <cmath>

#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/transformation/hertel_mehlhorn.hpp"
#include "vistel2d/src/utils/debug.hpp"

namespace vistel2d {

Compound::Compound(std::vector<std::pair<Iso2, SharedShape>> shapes) : shapes_(std::move(shapes)) {
    // Checked before anything is built, so `aabb_` never stays invalid on a constructed compound.
    if (shapes_.empty()) fatal("A compound shape must contain at least one shape.");
    std::vector<std::pair<std::uint32_t, Aabb>> leaves;
    leaves.reserve(shapes_.size());
    aabbs_.reserve(shapes_.size());
    for (std::size_t i = 0; i < shapes_.size(); ++i) {
        const auto& [pose, shape] = shapes_[i];
        const Aabb box = shape->compute_aabb(pose);
        aabbs_.push_back(box);
        // The leaf id is the index into `shapes_`, which is how `map_typed_part_at` reaches a part
        // directly.
        leaves.emplace_back(static_cast<std::uint32_t>(i), box);
        if (shape->as_composite_shape() != nullptr) fatal("Nested composite shapes are not allowed.");
        aabb_.merge(box);
    }
    // Built once and never refitted, hence no dilation.
    qbvh_.clear_and_rebuild_with_splitter(leaves, CenterDataSplitter{true}, 0.0f);
}

std::pair<PointProjection, FeatureId> Compound::project_local_point_and_get_feature(Vec2 point) const {
    return {project_local_point(point, false), FeatureId::unknown()};
}

std::unique_ptr<Shape> Compound::scale_dyn(Vec2 scale, std::uint32_t subdivisions) const {
    std::vector<std::pair<Iso2, SharedShape>> scaled;
    scaled.reserve(shapes_.size());
    for (const auto& [pose, shape] : shapes_) {
        std::unique_ptr<Shape> part = shape->scale_dyn(scale, subdivisions);
        // One part that cannot be scaled makes the whole result null; no partial compound is
        // returned.
        if (!part) return nullptr;
        // Only the translation is scaled per axis, while the rotation is kept. A translation (2,
        // 3) under scale (2, −1) becomes (4, −3).
        scaled.emplace_back(Iso2{pose.rotation, pose.translation.component_mul(scale)}, SharedShape(std::move(part)));
    }
    return std::make_unique<Compound>(std::move(scaled));
}

Real Compound::ccd_thickness() const {
    Real thickness = REAL_MAX;
    // `fmin` returns the other argument when one is NaN, so NaN parts are skipped. If every part
    // is NaN, REAL_MAX remains.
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
    // Each piece is a list of vertex indices of one convex region of merged triangles.
    // `checked_at` turns an out-of-range index into a fatal index error.
    for (const std::vector<std::uint32_t>& piece : hertel_mehlhorn_idx(vertices, triangles)) {
        std::vector<Vec2> points;
        points.reserve(piece.size());
        for (std::uint32_t i : piece) points.push_back(checked_at(vertices, i));
        // A three-point piece becomes a `Triangle` directly, skipping the tolerance and convexity
        // checks of `from_convex_polyline`.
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

// Declared with the mass properties, defined here: it asks each part shape for its own.
MassProperties MassProperties::from_compound(Real density, std::span<const std::pair<Iso2, SharedShape>> parts) {
    std::vector<MassProperties> moved;
    moved.reserve(parts.size());
    Real total_mass = 0.0f;
    Vec2 weighted = Vec2::zeros();
    for (const auto& [pose, shape] : parts) {
        MassProperties mp = shape->mass_properties(density).transform_by(pose);
        Real m = mp.mass();
        total_mass += m;
        weighted += mp.local_center_of_mass * m;
        moved.push_back(mp);
    }
    // The center is the mass-weighted mean: masses 1 at (0, 0) and 3 at (4, 0) give (3, 0). With
    // zero total mass, the weighted sum is kept instead of dividing by zero.
    Vec2 c = total_mass > 0.0f ? weighted / total_mass : weighted;
    Real inertia = 0.0f;
    for (const MassProperties& mp : moved) {
        // A second pass is needed because the common center is known only after the first. Each
        // part's inertia is shifted by its offset from that center.
        inertia += mp.construct_shifted_inertia_matrix(c - mp.local_center_of_mass);
    }
    return new_(c, total_mass, inertia);
}

}  // namespace vistel2d
