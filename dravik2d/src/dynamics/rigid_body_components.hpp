#pragma once

#include <cstddef>
#include <cstdint>
#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/rigid_body_changes.hpp"
#include "dravik2d/src/utils/compact_vec.hpp"
#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// Velocity damping coefficients. Plain fields: writing them sets no change flag.
struct RigidBodyDamping {
    Real linear_damping = 0.0f;
    Real angular_damping = 0.0f;
};

// Where the island manager keeps the body (written by the island update). 32 bits each: an
// arena holds fewer bodies than that, and every body record is 12 bytes shorter.
struct RigidBodyIslandIndices {
    // The active island holding the body.
    std::uint32_t island_id = 0;
    // Position in the active dynamic (or active kinematic) list.
    std::uint32_t active_set_index = 0;
    // Position within its island's run of the active dynamic list: its index in the island's solver.
    std::uint32_t island_offset = 0;
};

// When a body may fall asleep. A body that cannot sleep has −1 in both thresholds.
struct RigidBodySleepState {
    // Normalized linear speed below which the body counts as slow.
    Real linear_threshold = 0.4f;
    Real angular_threshold = 0.5f;
    // Seconds of being slow before falling asleep.
    Real time_until_sleep = 2.0f;
    Real time_since_can_sleep = 0.0f;
    bool sleeping = false;
};

// The colliders attached to a body, in attachment order; removal swaps the last one in.
// A body's collider handles: almost every body has one or two, held in the record itself rather
// than in a heap block of their own (a block of one handle takes 32 bytes of heap).
using ColliderList = CompactVec<ColliderHandle, 2>;

struct RigidBodyColliders {
    ColliderList handles;

    // Swap-removes the handle and marks the body's collider list as changed; nothing when the
    // handle is not attached. The mass properties are recomputed later by the step.
    void detach_collider(RigidBodyChanges& changes, ColliderHandle handle);

    // Attaching and moving colliders: geometry/collider_attachment.hpp.
};

}  // namespace dravik2d
