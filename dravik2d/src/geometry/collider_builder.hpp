#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "dravik2d/src/geometry/collider.hpp"
#include "dravik2d/src/geometry/mesh_converter.hpp"
#include "vistel2d/src/shape/trimesh.hpp"
#include "vistel2d/src/transformation/vhacd/decomposition_parameters.hpp"

namespace dravik2d {

using vistel2d::TriangleIndices;
using vistel2d::TriMeshFlags;
using vistel2d::Vec2;

// The description a collider is built from, passed by value. Set the fields directly; every
// constructor gives the defaults below around its own shape.
struct ColliderBuilder {
    SharedShape shape;
    ColliderMassProps mass_source = ColliderMassProps::density(1.0f);
    Real friction = 0.5f;
    CombineRule friction_combine_rule = CombineRule::Mean;
    Real restitution = 0.0f;
    CombineRule restitution_combine_rule = CombineRule::Mean;
    // The pose: relative to the parent body when inserted with one, else in the world.
    Iso2 position = Iso2::identity();
    bool is_sensor = false;
    bool enabled = true;
    ActiveCollisionTypes active_collision_types = ActiveCollisionTypes::default_();
    ActiveHooks active_hooks{};
    ActiveEvents active_events{};
    GroupMembership collision_groups{};
    GroupMembership solver_groups{};
    Real contact_force_event_threshold = 0.0f;
    Real contact_skin = 0.0f;
    UserData user_data = 0;

    explicit ColliderBuilder(SharedShape s) : shape(std::move(s)) {}

    static ColliderBuilder new_(SharedShape shape) { return ColliderBuilder(std::move(shape)); }
    // A ball of radius 0.5.
    static ColliderBuilder default_() { return ball(0.5f); }

    static ColliderBuilder ball(Real radius);
    static ColliderBuilder cuboid(Real hx, Real hy);
    static ColliderBuilder round_cuboid(Real hx, Real hy, Real border_radius);
    // A capsule around the segment from (−h, 0) to (h, 0), or from (0, −h) to (0, h).
    static ColliderBuilder capsule_x(Real half_height, Real radius);
    static ColliderBuilder capsule_y(Real half_height, Real radius);
    static ColliderBuilder capsule_from_endpoints(Vec2 a, Vec2 b, Real radius);
    static ColliderBuilder segment(Vec2 a, Vec2 b);
    static ColliderBuilder triangle(Vec2 a, Vec2 b, Vec2 c);
    static ColliderBuilder round_triangle(Vec2 a, Vec2 b, Vec2 c, Real border_radius);
    static ColliderBuilder halfspace(Vec2 outward_normal);
    static ColliderBuilder polyline(std::vector<Vec2> vertices,
                                    std::optional<std::vector<std::array<std::uint32_t, 2>>> indices = std::nullopt);
    static ColliderBuilder trimesh(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices);
    static ColliderBuilder trimesh_with_flags(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices,
                                              TriMeshFlags flags);
    static ColliderBuilder heightfield(std::vector<Real> heights, Vec2 scale);
    static ColliderBuilder compound(std::vector<std::pair<Iso2, SharedShape>> shapes);
    // None when the points give no valid convex polygon.
    static std::optional<ColliderBuilder> convex_hull(std::span<const Vec2> points);
    static std::optional<ColliderBuilder> round_convex_hull(std::span<const Vec2> points, Real border_radius);
    // The points must already be in convex order.
    static std::optional<ColliderBuilder> convex_polyline(std::vector<Vec2> points);
    static std::optional<ColliderBuilder> round_convex_polyline(std::vector<Vec2> points, Real border_radius);
    // A compound of the convex pieces of the closed polyline's approximate convex decomposition
    // (vertices and segment index pairs), each at the identity; none when no piece is a valid
    // convex polygon (no vertex or no segment included). Without parameters, the defaults.
    static std::optional<ColliderBuilder> convex_decomposition(std::span<const Vec2> vertices,
                                                               std::span<const std::array<std::uint32_t, 2>> indices);
    // Each piece rounded by the border radius.
    static std::optional<ColliderBuilder> round_convex_decomposition(
        std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices, Real border_radius);
    static std::optional<ColliderBuilder> convex_decomposition_with_params(
        std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices,
        const vistel2d::DecompositionParameters& params);
    static std::optional<ColliderBuilder> round_convex_decomposition_with_params(
        std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices,
        const vistel2d::DecompositionParameters& params, Real border_radius);
    // The mesh turned into the converter's shape, placed at the pose the conversion gives.
    static std::variant<ColliderBuilder, MeshConverterError> converted_trimesh(std::vector<Vec2> vertices,
                                                                               std::vector<TriangleIndices> indices,
                                                                               MeshConverter converter);

    // Each replaces the mass choice.
    [[nodiscard]] ColliderBuilder mass(Real mass) const;
    [[nodiscard]] ColliderBuilder density(Real density) const;
    [[nodiscard]] ColliderBuilder mass_properties(const MassProperties& props) const;

    // A new collider with every change flag and no parent or proxy; the builder stays usable.
    Collider build() const;
};

}  // namespace dravik2d
