#pragma once

#include <array>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/joint/generic_joint.hpp"

namespace dravik2d {

// A joint of the impulse joint set: the weight of its graph edge from body 1 to body 2.
struct ImpulseJoint {
    GenericJoint data{};
    // The body whose local space holds `local_frame1`.
    RigidBodyHandle body1{};
    RigidBodyHandle body2{};
    // The joint's own handle, so that an edge moved by a removal can be re-pointed.
    ImpulseJointHandle handle{};
    // Impulses of the last step along the locked axes, written back by the solver.
    std::array<Real, SPATIAL_DIM> impulses{};
};

}  // namespace dravik2d
