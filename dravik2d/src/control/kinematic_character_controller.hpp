#pragma once

#include <optional>
#include <span>
#include <utility>

#include "dravik2d/src/control/character_distance.hpp"
#include "dravik2d/src/control/character_movement.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_filter.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_pipeline.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/utils/function_ref.hpp"

namespace dravik2d {

// Moves a character shape through a scene of colliders without simulating it: it slides along
// what it runs into, climbs gentle slopes and small stairs, snaps down onto the ground, rides
// kinematic platforms, and pushes the dynamic bodies it bumps into. Every scene access goes through
// a `QueryPipeline` and a `QueryFilter`; the filter should leave out the character's own collider.
//
// The settings are plain fields. The operations keep no state, so one controller may serve many
// characters, also from several threads.
struct KinematicCharacterController {
    // How far the character keeps from what it touches; relative to its height.
    CharacterDistance gap = CharacterDistance::relative(0.01f);
    // Unit vector pointing up.
    Vec2 up_axis{0.0f, 1.0f};
    // Slopes this steep or steeper (radians from the up axis) cannot be climbed.
    Real max_climb_angle = 0.7853982f;
    // On slopes this flat or flatter the character does not slide down.
    Real min_slide_angle = 0.7853982f;
    // Stairs are climbed only with these settings.
    std::optional<StepUpSettings> step_up;
    // How far down the character is pulled onto the ground after moving down; relative to its
    // height. None: never.
    std::optional<CharacterDistance> ground_snap = CharacterDistance::relative(0.2f);
    // How far the character is pushed off each surface it slides along.
    Real surface_nudge = 0.0001f;
    // Whether the character slides along what it runs into (or stops there).
    bool slides = true;

    static KinematicCharacterController default_() { return {}; }

    // Moves the character standing at `character_pose` by `desired_translation` as far as the scene
    // lets it, and tells what it met: `on_hit` receives each obstacle in the order met. `dt` is the
    // time the move takes (for riding kinematic platforms). A character standing on the ground makes
    // the part of the move along the ground first and the part going down after, then is snapped
    // down onto the ground within reach; one in the air moves straight.
    CharacterMovement move_shape(Real dt, const RigidBodySet& bodies, const ColliderSet& colliders,
                                 const QueryPipeline& queries, const vistel2d::Shape& character_shape,
                                 const Iso2& character_pose, Vec2 desired_translation, const QueryFilter& filter,
                                 vistel2d::FunctionRef<void(const CharacterHit&)> on_hit) const;

    // Pushes the dynamic bodies met in `hits` (from `move_shape`), for a character of mass
    // `character_mass`.
    void solve_character_collision_impulses(Real dt, RigidBodySet& bodies, const ColliderSet& colliders,
                                            const QueryPipeline& queries, const vistel2d::Shape& character_shape,
                                            Real character_mass, std::span<const CharacterHit> hits,
                                            const QueryFilter& filter) const;

    // The steps a move is made of.

    // (width, height) of the shape's local box across and along the up axis.
    Vec2 compute_dims(const vistel2d::Shape& character_shape) const;
    ObstacleHit compute_hit_info(const ShapeCastHit& cast) const;
    // What may be kept of the remaining translation against the obstacle: a slide along it, or
    // only what leads away from it; then pushed off it by `nudge`.
    Vec2 handle_slopes(const ObstacleHit& hit, Vec2 movement_input, Vec2 translation_remaining, Real nudge,
                       CharacterMovement& result) const;
    // Climbs the stair `stair_handle` when there is room above and on it: the step up and forward
    // goes into the result's translation and out of `translation_remaining`. False, changing
    // nothing, otherwise.
    bool handle_stairs(const RigidBodySet& bodies, const ColliderSet& colliders, const QueryPipeline& queries,
                       const vistel2d::Shape& character_shape, const Iso2& character_pose, Vec2 dims,
                       QueryFilter filter, ColliderHandle stair_handle, const ObstacleHit& hit,
                       Vec2& translation_remaining, CharacterMovement& result) const;
    // Pulls a character moving down onto the ground below it, within the snap distance.
    std::optional<std::pair<ColliderHandle, ShapeCastHit>> snap_to_ground(
        const RigidBodySet& bodies, const ColliderSet& colliders, const QueryPipeline& queries,
        const vistel2d::Shape& character_shape, const Iso2& character_pose, Vec2 dims, const QueryFilter& filter,
        CharacterMovement& result) const;
    // Pushes every dynamic body the character touches at the hit, each contact with the impulse
    // that brings the body up to the character's speed into it, shared by the two masses.
    void solve_single_character_collision_impulse(Real dt, RigidBodySet& bodies, const ColliderSet& colliders,
                                                  const QueryPipeline& queries,
                                                  const vistel2d::Shape& character_shape, Real character_mass,
                                                  const CharacterHit& hit, const QueryFilter& filter) const;
    // Whether the character stands on something. With both accumulators, it also carries the
    // character along the kinematic bodies it touches: `translation_remaining` takes their motion
    // over dt.
    bool detect_grounded_status_and_apply_friction(Real dt, const RigidBodySet& bodies, const ColliderSet& colliders,
                                                   const QueryPipeline& queries,
                                                   const vistel2d::Shape& character_shape,
                                                   const Iso2& character_pose, Vec2 dims, const QueryFilter& filter,
                                                   Vec2* kinematic_friction_translation,
                                                   Vec2* translation_remaining) const;
    // The translation without its part going into the surface of the hit (slightly more).
    static Vec2 subtract_hit(Vec2 translation, const ShapeCastHit& hit);

private:
    // Angle between the up axis and `normal`; 0 when either is zero.
    Real angle_with_up(Vec2 normal) const;
    // The first collider met by the character cast from `pose` along `direction` for at most
    // `max_time_of_impact`, stopping `gap` before it.
    static std::optional<std::pair<ColliderHandle, ShapeCastHit>> cast_character(
        const RigidBodySet& bodies, const ColliderSet& colliders, const QueryPipeline& queries,
        const vistel2d::Shape& character_shape, const Iso2& pose, Vec2 direction, Real max_time_of_impact,
        Real gap, const QueryFilter& filter);
};

}  // namespace dravik2d
