#pragma once

#include <cstddef>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// One body of a generic contact as its constraints are generated: a multibody link, whose rows
// are Jacobian rows over its multibody's degrees of freedom, or a plain body.
struct GenericContactBody {
    const RigidBody* body = nullptr;
    // Null for a body that is no link.
    Multibody* multibody = nullptr;
    MultibodyLinkId link{};
    // The multibody's `solver_offset` for a link, the island offset of a dynamic body, else 0.
    std::size_t index = 0;
    // The multibody's degrees of freedom; 0 for a body that is no link.
    std::size_t ndofs = 0;
    bool dynamic = false;

    // The body at `handle`, which must be live ("No element at index"), as is its multibody.
    static GenericContactBody of(const RigidBodySet& bodies, MultibodyJointSet& multibodies, RigidBodyHandle handle);

    // The inverse mass of the body against a unit force along `dir` (torque `torque`) at a contact
    // point: for a link J M⁻¹ Jᵀ of the row, whose Jacobian and solved copy are written at `j`
    // (advanced); for a dynamic body (im ∘ dir) · dir + angular_jac²; else 0.
    Real projected_mass(Vec2 dir, Real torque, Real angular_jac, std::size_t& j, VecN& jacobians) const;
};

}  // namespace dravik2d
