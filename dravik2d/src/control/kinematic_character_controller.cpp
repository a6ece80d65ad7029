#include "dravik2d/src/control/kinematic_character_controller.hpp"

#include <algorithm>
#include <cmath>

#include "vistel2d/src/math/trig.hpp"

namespace dravik2d {

namespace {

// A move ends when less than this is left of it (or after MAX_MOVE_ITERATIONS obstacles).
constexpr Real MIN_MOVE_LENGTH = 1.0e-5f;
constexpr int MAX_MOVE_ITERATIONS = 20;

// A translation split against a unit surface normal n: what leads away from the surface, what
// goes into it, and the slide along it.
struct HitDecomposition {
    Vec2 normal_part;
    Vec2 penetration_part;
    Vec2 tangent_part;
};

HitDecomposition decompose_hit(Vec2 v, Vec2 n) {
    const Real d = v.dot(n);
    // A NaN d counts as leading away.
    const Vec2 normal_part = d < 0.0f ? Vec2::zeros() : n * d;
    const Vec2 penetration_part = d < 0.0f ? n * d : Vec2::zeros();
    return {normal_part, penetration_part, v - normal_part - penetration_part};
}

}  // namespace

Vec2 KinematicCharacterController::compute_dims(const vistel2d::Shape& character_shape) const {
    const Aabb local = character_shape.compute_local_aabb();
    const Vec2 extents = local.maxs - local.mins;
    const Vec2 up = {std::fabs(up_axis.x), std::fabs(up_axis.y)};
    const Real height = extents.dot(up);
    const Real width = (extents - up * height).norm();
    return {width, height};
}

Real KinematicCharacterController::angle_with_up(Vec2 normal) const {
    if (up_axis.norm_squared() == 0.0f || normal.norm_squared() == 0.0f) return 0.0f;
    // std::clamp keeps a NaN, which then makes a NaN angle.
    const Real cosine = std::clamp(up_axis.dot(normal) / (up_axis.norm() * normal.norm()), -1.0f, 1.0f);
    return vistel2d::real_acos(cosine);
}

ObstacleHit KinematicCharacterController::compute_hit_info(const ShapeCastHit& cast) const {
    const Vec2 n = cast.normal1;
    const Real angle = angle_with_up(n);
    // A ceiling (normal facing down) is never a slope to climb; a NaN dot does not make one.
    const bool facing_up = !(up_axis.dot(n) < 0.0f);
    return {cast, max_climb_angle <= angle && facing_up, min_slide_angle >= angle};
}

Vec2 KinematicCharacterController::handle_slopes(const ObstacleHit& hit, Vec2 movement_input,
                                                 Vec2 translation_remaining, Real nudge,
                                                 CharacterMovement& result) const {
    const Vec2 n = hit.cast.normal1;
    const HitDecomposition input = decompose_hit(movement_input, n);
    const HitDecomposition remaining = decompose_hit(translation_remaining, n);
    const bool climbing_intent = up_axis.dot(input.tangent_part) > 0.0f;
    const bool climbing = up_axis.dot(remaining.tangent_part) > 0.0f;
    const bool descending = up_axis.dot(remaining.tangent_part) < 0.0f;

    const Vec2 horizontal_input = movement_input - up_axis * movement_input.dot(up_axis);
    const bool descent_intent = up_axis.dot(decompose_hit(horizontal_input, n).tangent_part) < 0.0f;

    Vec2 allowed;
    if (!climbing_intent && climbing && hit.too_steep_to_climb) {
        // Carried up a slope too steep without asking: keep only what leads away from it.
        allowed = remaining.normal_part;
    } else if (descending && hit.too_flat_to_slide && !descent_intent) {
        // No sliding down a gentle slope the character was not walking down.
        allowed = remaining.normal_part;
    } else {
        result.sliding_down_slope = true;
        allowed = remaining.normal_part + remaining.tangent_part;
    }
    return allowed + n * nudge;
}

Vec2 KinematicCharacterController::subtract_hit(Vec2 translation, const ShapeCastHit& hit) {
    const Vec2 n = hit.normal1;
    // Slightly over-compensated, so the next cast does not start touching the surface.
    const Real into_surface = std::fmax(-translation.dot(n), 0.0f) * 1.00001f;
    return translation + n * into_surface;
}

std::optional<std::pair<ColliderHandle, ShapeCastHit>> KinematicCharacterController::cast_character(
    const RigidBodySet& bodies, const ColliderSet& colliders, const QueryPipeline& queries,
    const vistel2d::Shape& character_shape, const Iso2& pose, Vec2 direction, Real max_time_of_impact, Real gap,
    const QueryFilter& filter) {
    // Starting in contact does not stop a cast that leads away from the contact.
    const ShapeCastSettings settings{max_time_of_impact, gap, false, true};
    return queries.cast_shape(bodies, colliders, pose, direction, character_shape, settings, filter);
}

CharacterMovement KinematicCharacterController::move_shape(Real dt, const RigidBodySet& bodies,
                                                           const ColliderSet& colliders, const QueryPipeline& queries,
                                                           const vistel2d::Shape& character_shape,
                                                           const Iso2& character_pose, Vec2 desired_translation,
                                                           const QueryFilter& filter,
                                                           vistel2d::FunctionRef<void(const CharacterHit&)> on_hit) const {
    CharacterMovement result;
    const Vec2 dims = compute_dims(character_shape);
    const Real offset = gap.eval(dims.y);
    auto moved_pose = [&]() { return Iso2::from_translation(result.translation) * character_pose; };

    // Kinematic bodies under or beside the character carry it along.
    Vec2 translation_remaining = desired_translation;
    Vec2 kinematic_friction_translation{};
    const bool grounded_at_start = detect_grounded_status_and_apply_friction(
        dt, bodies, colliders, queries, character_shape, character_pose, dims, filter, &kinematic_friction_translation,
        &translation_remaining);

    // Moves by `remaining` as far as the scene lets it, sliding along and stepping up obstacles.
    auto slide = [&](Vec2 remaining) {
        for (int iteration = 0; iteration < MAX_MOVE_ITERATIONS; ++iteration) {
            const Real length = remaining.norm();
            // Also ends a NaN translation.
            if (!(length > MIN_MOVE_LENGTH)) return;
            const Vec2 direction = remaining / length;
            const auto hit = cast_character(bodies, colliders, queries, character_shape, moved_pose(), direction,
                                            length, offset, filter);
            if (!hit) {
                result.translation += remaining;
                return;
            }

            // Up to the obstacle, `offset` away from it.
            const auto& [handle, cast] = *hit;
            const Vec2 allowed = direction * cast.time_of_impact;
            result.translation += allowed;
            remaining -= allowed;
            on_hit(CharacterHit{handle, moved_pose(), remaining, cast});

            const ObstacleHit obstacle = compute_hit_info(cast);
            if (handle_stairs(bodies, colliders, queries, character_shape, moved_pose(), dims, filter, handle,
                              obstacle, remaining, result)) {
                continue;
            }
            if (!slides) return;
            remaining = handle_slopes(obstacle, desired_translation, remaining, surface_nudge, result);
        }
    };

    // A grounded character walks first and comes down after: walking off a ledge, it is over the
    // void when it comes down, so that the snap below finds the ground beneath rather than the
    // ledge taking the whole descent.
    Vec2 descent{};
    if (grounded_at_start && translation_remaining.dot(up_axis) < 0.0f) {
        descent = up_axis * translation_remaining.dot(up_axis);
        translation_remaining -= descent;
    }
    slide(translation_remaining);
    slide(descent);

    // Only a character that stood on the ground is pulled back onto it: one that jumped or fell
    // keeps its course.
    if (grounded_at_start) {
        snap_to_ground(bodies, colliders, queries, character_shape, moved_pose(), dims, filter, result);
    }
    if (!result.grounded) {
        result.grounded = detect_grounded_status_and_apply_friction(dt, bodies, colliders, queries, character_shape,
                                                                    moved_pose(), dims, filter, nullptr, nullptr);
    }
    return result;
}

}  // namespace dravik2d
