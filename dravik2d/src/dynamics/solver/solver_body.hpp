#pragma once

#include "dravik2d/src/dynamics/rigid_body.hpp"
#include "vistel2d/src/math/iso2.hpp"

namespace dravik2d {

// What the constraints need of one island body, copied from it at the start of a solve and
// advanced by the substeps. Exactly one cache line.
struct SolverBody {
    // Current pose, advanced at every substep.
    Iso2 position = Iso2::identity();
    // Effective inverse mass per axis (0 on a locked translation axis).
    Vec2 inv_mass{};
    // Recomputed from `position` after every integration.
    Vec2 world_com{};
    Real linear_damping = 0.0f;
    Real angular_damping = 0.0f;
    Vec2 local_com{};
    // Sums of the damped velocities that integrated the substeps. Until the first substep
    // integrates, a gathered body holds its velocity here: the contact constraints are built from
    // this record then (`ContactBodies`), with no copy of their own.
    Vec2 integrated_linvel{};
    Real integrated_angvel = 0.0f;
    // Square root of the effective world inverse inertia (0 on a locked rotation).
    Real sqrt_inv_inertia = 0.0f;

    // Everything from the body, both integrated velocities 0.
    static SolverBody from(const RigidBody& body) {
        SolverBody s;
        s.copy_from(body);
        s.integrated_linvel = Vec2::zeros();
        s.integrated_angvel = 0.0f;
        return s;
    }
    // Everything from the body, its velocity in place of the integrated ones. Inline: the solve
    // copies every island body, and a call there makes the caller reload its lists' storage for
    // each body.
    void copy_from(const RigidBody& body) {
        const RigidBodyMassProps& mprops = body.mass_props;
        position = body.pos.position;
        inv_mass = mprops.effective_inverse_mass;
        world_com = mprops.world_center_of_mass;
        linear_damping = body.damping.linear_damping;
        angular_damping = body.damping.angular_damping;
        local_com = mprops.local_mass_properties.local_center_of_mass;
        integrated_linvel = body.velocity.linvel;
        integrated_angvel = body.velocity.angvel;
        sqrt_inv_inertia = mprops.effective_inverse_inertia_sqrt;
    }
};

static_assert(sizeof(SolverBody) == 64, "a solver body fills one cache line");

// A body that the solve does not move but that moves on its own (the other body of a one-body
// contact or joint): its pose at generation, carried along by its velocity in the substeps.
struct CarriedBody {
    Iso2 position = Iso2::identity();
    Vec2 local_com{};
    RigidBodyVelocity velocity{};

    // Its pose t seconds into the step.
    Iso2 pose_at(Real t) const { return velocity.integrate(t, position, local_com); }
};

}  // namespace dravik2d
