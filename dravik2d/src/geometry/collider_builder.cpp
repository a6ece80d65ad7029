/*
 * Wraps each shape factory of SharedShape in a ColliderBuilder with the default fields, then turns
 * a builder into a collider. Factories whose shape can fail return none through builder_of, and
 * converted_trimesh returns the converter's error instead of a builder. The mass setters copy the
 * builder and replace only the mass choice, so calls chain without altering the original. build
 * copies every field onto a fresh Collider and marks it as new: every change flag set, no
 * broad-phase proxy, no parent.
 */
#include "dravik2d/src/geometry/collider_builder.hpp"

namespace dravik2d {

namespace {

// An empty shape gives none; otherwise the shape is moved into a builder carrying the default
// fields.
std::optional<ColliderBuilder> builder_of(std::optional<SharedShape> shape) {
    if (!shape) return std::nullopt;
    return ColliderBuilder(std::move(*shape));
}

}  // namespace

ColliderBuilder ColliderBuilder::ball(Real radius) { return ColliderBuilder(SharedShape::ball(radius)); }

ColliderBuilder ColliderBuilder::cuboid(Real hx, Real hy) { return ColliderBuilder(SharedShape::cuboid(hx, hy)); }

ColliderBuilder ColliderBuilder::round_cuboid(Real hx, Real hy, Real border_radius) {
    return ColliderBuilder(SharedShape::round_cuboid(hx, hy, border_radius));
}

ColliderBuilder ColliderBuilder::capsule_x(Real half_height, Real radius) {
    return ColliderBuilder(SharedShape::capsule_x(half_height, radius));
}

ColliderBuilder ColliderBuilder::capsule_y(Real half_height, Real radius) {
    return ColliderBuilder(SharedShape::capsule_y(half_height, radius));
}

ColliderBuilder ColliderBuilder::capsule_from_endpoints(Vec2 a, Vec2 b, Real radius) {
    return ColliderBuilder(SharedShape::capsule(a, b, radius));
}

ColliderBuilder ColliderBuilder::segment(Vec2 a, Vec2 b) { return ColliderBuilder(SharedShape::segment(a, b)); }

ColliderBuilder ColliderBuilder::triangle(Vec2 a, Vec2 b, Vec2 c) {
    return ColliderBuilder(SharedShape::triangle(a, b, c));
}

ColliderBuilder ColliderBuilder::round_triangle(Vec2 a, Vec2 b, Vec2 c, Real border_radius) {
    return ColliderBuilder(SharedShape::round_triangle(a, b, c, border_radius));
}

ColliderBuilder ColliderBuilder::halfspace(Vec2 outward_normal) {
    return ColliderBuilder(SharedShape::halfspace(outward_normal));
}

ColliderBuilder ColliderBuilder::polyline(std::vector<Vec2> vertices,
                                          std::optional<std::vector<std::array<std::uint32_t, 2>>> indices) {
    return ColliderBuilder(SharedShape::polyline(std::move(vertices), std::move(indices)));
}

ColliderBuilder ColliderBuilder::trimesh(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices) {
    return ColliderBuilder(SharedShape::trimesh(std::move(vertices), std::move(indices)));
}

ColliderBuilder ColliderBuilder::trimesh_with_flags(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices,
                                                    TriMeshFlags flags) {
    return ColliderBuilder(SharedShape::trimesh_with_flags(std::move(vertices), std::move(indices), flags));
}

ColliderBuilder ColliderBuilder::heightfield(std::vector<Real> heights, Vec2 scale) {
    return ColliderBuilder(SharedShape::heightfield(std::move(heights), scale));
}

ColliderBuilder ColliderBuilder::compound(std::vector<std::pair<Iso2, SharedShape>> shapes) {
    return ColliderBuilder(SharedShape::compound(std::move(shapes)));
}

// None when the shape library finds no convex polygon in the points; builder_of carries that
// through without building anything.
std::optional<ColliderBuilder> ColliderBuilder::convex_hull(std::span<const Vec2> points) {
    return builder_of(SharedShape::convex_hull(points));
}

std::optional<ColliderBuilder> ColliderBuilder::round_convex_hull(std::span<const Vec2> points, Real border_radius) {
    return builder_of(SharedShape::round_convex_hull(points, border_radius));
}

std::optional<ColliderBuilder> ColliderBuilder::convex_polyline(std::vector<Vec2> points) {
    return builder_of(SharedShape::convex_polyline(std::move(points)));
}

std::optional<ColliderBuilder> ColliderBuilder::round_convex_polyline(std::vector<Vec2> points, Real border_radius) {
    return builder_of(SharedShape::round_convex_polyline(std::move(points), border_radius));
}

std::optional<ColliderBuilder> ColliderBuilder::convex_decomposition(
    std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices) {
    return builder_of(SharedShape::convex_decomposition(vertices, indices));
}

std::optional<ColliderBuilder> ColliderBuilder::round_convex_decomposition(
    std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices, Real border_radius) {
    return builder_of(SharedShape::round_convex_decomposition(vertices, indices, border_radius));
}

std::optional<ColliderBuilder> ColliderBuilder::convex_decomposition_with_params(
    std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices,
    const vistel2d::DecompositionParameters& params) {
    return builder_of(SharedShape::convex_decomposition_with_params(vertices, indices, params));
}

std::optional<ColliderBuilder> ColliderBuilder::round_convex_decomposition_with_params(
    std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices,
    const vistel2d::DecompositionParameters& params, Real border_radius) {
    return builder_of(SharedShape::round_convex_decomposition_with_params(vertices, indices, params, border_radius));
}

std::variant<ColliderBuilder, MeshConverterError> ColliderBuilder::converted_trimesh(
    std::vector<Vec2> vertices, std::vector<TriangleIndices> indices, MeshConverter converter) {
    // The converter consumes the mesh and yields either an error or a shape together with the pose
    // it must be placed at.
    auto converted = converter.convert(std::move(vertices), std::move(indices));
    // An error is returned as is, and no builder is made.
    if (const auto* error = std::get_if<MeshConverterError>(&converted)) return *error;
    // Binds by reference into the variant's first alternative, so the shape can be moved out below
    // rather than copied.
    auto& [shape, pose] = std::get<0>(converted);
    ColliderBuilder builder(std::move(shape));
    // The converted shape keeps the placement the conversion computed; a caller who later sets
    // position overwrites it.
    builder.position = pose;
    return builder;
}

// Works on a copy, so the original builder is untouched, and the earlier mass choice is dropped
// whole: for example, density(2).mass(3) ends as Mass with value 3.
ColliderBuilder ColliderBuilder::mass(Real m) const {
    ColliderBuilder b = *this;
    b.mass_source = ColliderMassProps::mass(m);
    return b;
}

ColliderBuilder ColliderBuilder::density(Real d) const {
    ColliderBuilder b = *this;
    b.mass_source = ColliderMassProps::density(d);
    return b;
}

ColliderBuilder ColliderBuilder::mass_properties(const MassProperties& props) const {
    ColliderBuilder b = *this;
    b.mass_source = ColliderMassProps::from(props);
    return b;
}

Collider ColliderBuilder::build() const {
    Collider c(shape);
    c.mass_source = mass_source;
    c.friction = friction;
    c.restitution = restitution;
    c.friction_combine_rule = friction_combine_rule;
    c.restitution_combine_rule = restitution_combine_rule;
    c.collision_groups = collision_groups;
    c.solver_groups = solver_groups;
    c.active_hooks = active_hooks;
    c.active_events = active_events;
    c.active_collision_types = active_collision_types;
    c.contact_force_event_threshold = contact_force_event_threshold;
    c.contact_skin = contact_skin;
    c.is_sensor = is_sensor;
    c.user_data = user_data;
    c.position = position;
    // With every flag set, needs_narrow_phase_update is true and each reader of a flag sees this
    // collider as changed in every respect.
    c.changes = ColliderChanges::all();
    // NO_PROXY marks that no broad-phase proxy has been given to this collider yet.
    c.proxy_index = Collider::NO_PROXY;
    // The builder holds no parent; attaching to a body happens in ColliderSet, which sets the
    // parent itself.
    c.parent = std::nullopt;
    // The boolean maps only to Enabled or user Disabled; DisabledByParent is never produced here,
    // since that state depends on a body.
    c.enabled = enabled ? ColliderEnabledState::Enabled : ColliderEnabledState::Disabled;
    return c;
}

}  // namespace dravik2d
