#pragma once

#include <cstdint>

#include "dravik2d/src/dynamics/locked_axes.hpp"
#include "dravik2d/src/dynamics/rigid_body.hpp"
#include "dravik2d/src/dynamics/rigid_body_mass_props.hpp"
#include "dravik2d/src/dynamics/rigid_body_type.hpp"
#include "dravik2d/src/utils/user_data.hpp"
#include "vistel2d/src/math/iso2.hpp"

namespace dravik2d {

// The description a body is built from, passed by value. Set the fields directly; every
// constructor gives the defaults below with its own body type.
struct RigidBodyBuilder {
    Iso2 position = Iso2::identity();
    Vec2 linvel{};
    Real angvel = 0.0f;
    Real gravity_scale = 1.0f;
    Real linear_damping = 0.0f;
    Real angular_damping = 0.0f;
    RigidBodyType body_type = RigidBodyType::Dynamic;
    LockedAxes locked_axes{};
    RigidBodyAdditionalMassProps additional_mass_properties{};
    bool can_sleep = true;
    bool sleeping = false;
    bool ccd_enabled = false;
    Real soft_ccd_prediction = 0.0f;
    std::int8_t dominance_group = 0;
    bool enabled = true;
    UserData user_data = 0;
    std::uint64_t extra_solver_iterations = 0;

    static RigidBodyBuilder new_(RigidBodyType type) {
        RigidBodyBuilder b;
        b.body_type = type;
        return b;
    }
    static RigidBodyBuilder dynamic() { return new_(RigidBodyType::Dynamic); }
    static RigidBodyBuilder fixed() { return new_(RigidBodyType::Fixed); }
    static RigidBodyBuilder new_static() { return fixed(); }
    static RigidBodyBuilder kinematic_position_based() { return new_(RigidBodyType::KinematicPositionBased); }
    static RigidBodyBuilder new_kinematic_position_based() { return kinematic_position_based(); }
    static RigidBodyBuilder kinematic_velocity_based() { return new_(RigidBodyType::KinematicVelocityBased); }
    static RigidBodyBuilder new_kinematic_velocity_based() { return kinematic_velocity_based(); }

    // Locks the translation along each axis that is not allowed; the other locks stay.
    [[nodiscard]] RigidBodyBuilder restrict_translations(bool allow_x, bool allow_y) const;

    // The body, with zero local mass: the colliders attached later bring it.
    RigidBody build() const;
};

}  // namespace dravik2d
