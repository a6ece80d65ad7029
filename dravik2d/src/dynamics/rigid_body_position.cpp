/*
 * Turns a body's current and next poses into the velocity that joins them, and advances a pose
 * under forces. The second method starts from `position` alone, so a next pose already set plays
 * no part in it.
 */
#include "dravik2d/src/dynamics/rigid_body_position.hpp"

namespace dravik2d {

RigidBodyVelocity RigidBodyPosition::interpolate_velocity(Real inv_dt, Vec2 local_center_of_mass) const {
    const Real cos_t = position.rotation.c;
    const Real sin_t = position.rotation.s;
    const Vec2 t = position.translation;
    const Real cos_n = next_position.rotation.c;
    const Real sin_n = next_position.rotation.s;
    const Vec2 tn = next_position.translation;

    // The relative rotation, as an angle in (−π, π].
    const Rot2 delta{sin_t * sin_n + cos_n * cos_t, sin_n * cos_t - sin_t * cos_n};
    const Real angle = delta.angle();

    const Vec2 c = position.transform_point(local_center_of_mass);
    // u is −t turned back by the current rotation. Turned by the next rotation it cancels t, so
    // the sums below reduce to next minus current world centre of mass: a move from (0,0) to
    // (0.1,0) at inv_dt 60 gives (6,0).
    const Vec2 u{-(t.x * cos_t + t.y * sin_t), sin_t * t.x - t.y * cos_t};
    // The displacement of the world centre of mass over the step.
    const Vec2 linvel{((c.x * delta.c - c.y * delta.s) + ((cos_n * u.x - sin_n * u.y) + (tn.x - c.x))) * inv_dt,
                      ((c.y * delta.c + c.x * delta.s) + ((u.y * cos_n + u.x * sin_n) + (tn.y - c.y))) * inv_dt};
    return {linvel, angle * inv_dt};
}

Iso2 RigidBodyPosition::integrate_forces_and_velocities(Real dt, const RigidBodyForces& forces,
                                                        const RigidBodyVelocity& velocity,
                                                        const RigidBodyMassProps& mprops) const {
    // The pose is moved by this new velocity, not by the one passed in.
    const RigidBodyVelocity v = forces.integrate(dt, velocity, mprops);
    return v.integrate(dt, position, mprops.local_mass_properties.local_center_of_mass);
}

}  // namespace dravik2d
