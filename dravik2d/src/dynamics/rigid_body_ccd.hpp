#pragma once

#include <cmath>

#include "dravik2d/src/dynamics/rigid_body_forces.hpp"
#include "dravik2d/src/dynamics/rigid_body_velocity.hpp"
#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

// What continuous collision detection knows of a body's extent and speed.
struct RigidBodyCcd {
    // The smallest thickness of the attached shapes: below it a shape may tunnel.
    Real ccd_thickness = vistel2d::REAL_MAX;
    // The largest distance of an attached shape's point from the body origin.
    Real ccd_max_distance = 0.0f;
    // The soft continuous-collision prediction distance.
    Real soft_ccd_prediction = 0.0f;
    // Set when the body moves fast this step.
    bool ccd_active = false;
    bool ccd_enabled = false;

    // A bound on the speed of any point of the attached shapes.
    Real max_point_velocity(const RigidBodyVelocity& velocity) const {
        return std::fabs(velocity.angvel) * ccd_max_distance + velocity.linvel.norm();
    }

    // Whether the body may move more than a tenth of its thickness within dt; with forces, the
    // speeds after one step of them are compared with it instead.
    bool is_moving_fast(Real dt, const RigidBodyVelocity& velocity, const RigidBodyForces* forces) const {
        const Real threshold = ccd_thickness / 10.0f;
        if (forces != nullptr) {
            // The force is added without the inverse mass, and the speeds are compared directly.
            const Real linear = (velocity.linvel + forces->effective_force * dt).norm();
            const Real angular = std::fabs(velocity.angvel + forces->effective_torque * dt);
            return linear + angular * ccd_max_distance > threshold;
        }
        return max_point_velocity(velocity) * dt > threshold;
    }
};

}  // namespace dravik2d
