#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dravik2d/src/dynamics/rigid_body_velocity.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// Scratch space of a multibody's dynamics, kept between calls.
struct MultibodyWorkspace {
    // Per link: its acceleration from the velocity products alone.
    std::vector<RigidBodyVelocity> link_accelerations;
    VecN dof_scratch;
    // Per link, its side of a link whose degrees of freedom `Multibody::hold_lost_dofs` weighs.
    std::vector<std::uint8_t> link_sides;

    void resize(std::size_t link_count, std::size_t ndofs) {
        link_accelerations.resize(link_count, RigidBodyVelocity::zero());
        dof_scratch = VecN::Zero(static_cast<Eigen::Index>(ndofs));
    }
};

}  // namespace dravik2d
