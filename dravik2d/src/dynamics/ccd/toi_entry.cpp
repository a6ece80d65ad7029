#include "dravik2d/src/dynamics/ccd/toi_entry.hpp"

#include <cmath>

#include "dravik2d/src/geometry/pair_filters.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/query/nonlinear_rigid_motion.hpp"

namespace dravik2d {

namespace {

using vistel2d::NonlinearRigidMotion;

// What the closing-speed bound knows of one side.
struct SideSpeed {
    Vec2 linvel{};
    Real angular_speed = 0.0f;
    Real max_distance = 0.0f;
};

SideSpeed side_speed(const RigidBody* body, bool frozen) {
    if (body == nullptr) return {};
    const Real scale = frozen ? 0.0f : 1.0f;
    return {body->integrated_velocity.linvel * scale, std::fabs(body->integrated_velocity.angvel) * scale,
            body->ccd.ccd_max_distance};
}

// The distance of the pair's deepest tracked contact; 0 when the narrow phase has none.
Real smallest_distance(const NarrowPhase& narrow_phase, ColliderHandle c1, ColliderHandle c2) {
    const ContactPair* pair = narrow_phase.contact_pair(c1, c2);
    if (pair == nullptr) return 0.0f;
    const auto deepest = pair->find_deepest_contact();
    return deepest ? deepest->contact->distance : 0.0f;
}

NonlinearRigidMotion collider_motion(const Collider& collider, const RigidBody* body, std::optional<Real> frozen) {
    NonlinearRigidMotion motion = NonlinearRigidMotion::identity();
    if (body != nullptr && body->ccd.ccd_active) {
        motion = {body->pos.position, body->mass_props.local_mass_properties.local_center_of_mass,
                  body->integrated_velocity.linvel, body->integrated_velocity.angvel};
    } else if (body != nullptr) {
        motion = NonlinearRigidMotion::constant_position(body->pos.next_position);
    }
    if (frozen) motion.freeze(*frozen);
    return motion.prepend(collider.parent ? collider.parent->pos_wrt_parent : collider.position);
}

}  // namespace

std::optional<TOIEntry> TOIEntry::try_from_colliders(const vistel2d::QueryDispatcher& dispatcher,
                                                     ColliderHandle handle1, ColliderHandle handle2,
                                                     const Collider& collider1, const Collider& collider2,
                                                     const RigidBody* body1, const RigidBody* body2,
                                                     std::optional<Real> frozen1, std::optional<Real> frozen2,
                                                     Real start_time, Real end_time,
                                                     const NarrowPhase& narrow_phase) {
    if (!(start_time <= end_time)) vistel2d::fatal("assertion failed: start_time <= end_time");
    if (body1 == nullptr && body2 == nullptr) return std::nullopt;

    // Rejects the pairs that cannot meet in time: no point of either shape moves faster than its
    // body's linear speed plus its angular speed times its farthest point's distance.
    const SideSpeed s1 = side_speed(body1, frozen1.has_value());
    const SideSpeed s2 = side_speed(body2, frozen2.has_value());
    const Real closing_speed =
        (s2.linvel - s1.linvel).norm() + s1.angular_speed * s1.max_distance + s2.angular_speed * s2.max_distance;
    const Real thickness = collider1.shape->ccd_thickness() + collider2.shape->ccd_thickness();
    const Real reach = (end_time - start_time) * closing_speed;
    // A distance of at least 0 only adds to the thickness: the pair lookup can wait for the pairs
    // the thicknesses alone do not rule out.
    if (thickness > reach) return std::nullopt;
    const Real smallest_dist = smallest_distance(narrow_phase, handle1, handle2);
    if (std::fmax(smallest_dist, 0.0f) + thickness > reach) return std::nullopt;

    const bool intersection_only = collider1.is_sensor || collider2.is_sensor ||
                                   !GroupMembership::test(collider1.solver_groups, collider2.solver_groups);
    const NonlinearRigidMotion motion1 = collider_motion(collider1, body1, frozen1);
    const NonlinearRigidMotion motion2 = collider_motion(collider2, body2, frozen2);
    // A body spun or pushed past the range of floats: the cast cannot place the pair at the start.
    if (!finite_relative_pose(motion1.position_at_time(start_time), motion2.position_at_time(start_time)))
        return std::nullopt;
    const auto hit = dispatcher.cast_shapes_nonlinear(motion1, *collider1.shape, motion2, *collider2.shape, start_time,
                                                      end_time, intersection_only);
    if (!hit || !hit.value()) return std::nullopt;
    return TOIEntry{hit.value()->time_of_impact,
                    handle1,
                    handle2,
                    collider1.parent ? std::optional(collider1.parent->handle) : std::nullopt,
                    collider2.parent ? std::optional(collider2.parent->handle) : std::nullopt,
                    intersection_only};
}

}  // namespace dravik2d
