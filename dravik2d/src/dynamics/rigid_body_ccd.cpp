#include "dravik2d/src/dynamics/rigid_body_ccd.hpp"

#include <cmath>

namespace dravik2d {

Real RigidBodyCcd::max_point_velocity(const RigidBodyVelocity& velocity) const {
    return std::fabs(velocity.angvel) * ccd_max_distance + velocity.linvel.norm();
}

bool RigidBodyCcd::is_moving_fast(Real dt, const RigidBodyVelocity& velocity, const RigidBodyForces* forces) const {
    const Real threshold = ccd_thickness / 10.0f;
    if (forces != nullptr) {
        // The force is added without the inverse mass, and the speeds are compared directly.
        const Real linear = (velocity.linvel + forces->effective_force * dt).norm();
        const Real angular = std::fabs(velocity.angvel + forces->effective_torque * dt);
        return linear + angular * ccd_max_distance > threshold;
    }
    return max_point_velocity(velocity) * dt > threshold;
}

}  // namespace dravik2d
