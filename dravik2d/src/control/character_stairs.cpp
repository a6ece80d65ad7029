// Stepping up stairs and snapping down onto the ground: both probe the scene with casts of the
// character along the up axis.

#include <cmath>

#include "dravik2d/src/control/kinematic_character_controller.hpp"

namespace dravik2d {

bool KinematicCharacterController::handle_stairs(const RigidBodySet& bodies, const ColliderSet& colliders,
                                                 const QueryPipeline& queries,
                                                 const vistel2d::Shape& character_shape, const Iso2& character_pose,
                                                 Vec2 dims, QueryFilter filter, ColliderHandle stair_handle,
                                                 const ObstacleHit& hit, Vec2& translation_remaining,
                                                 CharacterMovement& result) const {
    // Only what cannot be climbed as a slope is a stair.
    if (!step_up || !hit.too_steep_to_climb) return false;
    const Real offset = gap.eval(dims.y);
    Real min_width = step_up->min_width.eval(dims.x);
    const Real max_height = step_up->max_height.eval(dims.y) + offset;

    if (!step_up->onto_dynamic) {
        const Collider* stair = colliders.get(stair_handle);
        const RigidBody* stair_body = stair != nullptr && stair->parent ? bodies.get(stair->parent->handle) : nullptr;
        if (stair_body != nullptr && stair_body->body_type == RigidBodyType::Dynamic) return false;
        // Nor may the landing be on a dynamic body.
        filter.flags.insert(QueryFilterFlags::EXCLUDE_DYNAMIC);
    }

    const Vec2 t = translation_remaining;
    const Vec2 horizontal = t - up_axis * t.dot(up_axis);
    const Real horizontal_length = horizontal.norm();
    if (!(horizontal_length > 1.0e-5f)) return false;
    const Vec2 dir = horizontal / horizontal_length;
    const Iso2 raised = Iso2::from_translation(up_axis * max_height) * character_pose;

    auto cast = [&](const Iso2& from, Vec2 direction, Real max_time_of_impact) {
        return cast_character(bodies, colliders, queries, character_shape, from, direction, max_time_of_impact, offset,
                              filter);
    };
    // Head room for the step.
    if (cast(character_pose, up_axis, max_height)) return false;
    // Room on the step.
    min_width += offset;
    if (cast(raised, dir, min_width)) return false;

    // Down onto the step from the far side of the room on it.
    const Iso2 probe = Iso2::from_translation(dir * min_width) * raised;
    const auto landing = cast(probe, -up_axis, max_height);
    if (landing) {
        // The move as it would slide on the landing must not climb a ramp too steep to climb.
        const ShapeCastHit& ground = landing->second;
        const Vec2 vertical = up_axis * t.dot(up_axis);
        const Vec2 slid = subtract_hit(vertical, ground) + subtract_hit(t - vertical, ground);
        if (!(up_axis.dot(slid) < 0.0f) && angle_with_up(ground.normal1) > max_climb_angle) return false;
    }
    const Real step_height = max_height - (landing ? landing->second.time_of_impact : max_height);

    translation_remaining = t - up_axis * step_height;
    // The smaller of the two, ignoring a NaN on either side.
    const Real forward = std::fmin(dir.dot(translation_remaining), min_width);
    translation_remaining -= dir * forward;
    result.translation += up_axis * step_height + dir * forward;
    return true;
}

std::optional<std::pair<ColliderHandle, ShapeCastHit>> KinematicCharacterController::snap_to_ground(
    const RigidBodySet& bodies, const ColliderSet& colliders, const QueryPipeline& queries,
    const vistel2d::Shape& character_shape, const Iso2& character_pose, Vec2 dims, const QueryFilter& filter,
    CharacterMovement& result) const {
    // Nothing to snap to for a move that does not go down.
    if (!ground_snap || up_axis.dot(result.translation) >= -1.0e-5f) return std::nullopt;
    const Real snap = ground_snap->eval(dims.y);
    const Real offset = gap.eval(dims.y);
    auto ground = cast_character(bodies, colliders, queries, character_shape, character_pose, -up_axis, snap, offset,
                                 filter);
    if (!ground) return std::nullopt;
    result.translation -= up_axis * ground->second.time_of_impact;
    result.grounded = true;
    return ground;
}

}  // namespace dravik2d
