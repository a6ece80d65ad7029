/*
 * Removes a handle from a body's collider list by swapping the last handle into its place, and
 * flags the body only when a handle is actually removed.
 */
#include "dravik2d/src/dynamics/rigid_body_components.hpp"

#include <algorithm>

namespace dravik2d {

void RigidBodyColliders::detach_collider(RigidBodyChanges& changes, ColliderHandle handle) {
    const auto it = std::find(handles.begin(), handles.end(), handle);
    if (it == handles.end()) return;
    changes |= RigidBodyChanges::MODIFIED | RigidBodyChanges::COLLIDERS;
    *it = handles.back();
    handles.pop_back();
}

}  // namespace dravik2d
