/*
 * Stores rigid bodies in a generational arena and records which ones were written since the step
 * last took the list. Insertions and tracked writes also bump a write counter. Removal runs in
 * three stages: first the arena and the islands, then the colliders in the header's template, then
 * the joints.
 */
#include "dravik2d/src/dynamics/rigid_body_set.hpp"

#include "dravik2d/src/data/change_tracking.hpp"
#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"

namespace dravik2d {

RigidBodySet::RigidBodySet() : bodies_(Arena<RigidBody>::with_capacity(4)) {}

RigidBodyHandle RigidBodySet::insert(RigidBodyBuilder builder) {
    RigidBody body = builder.build();
    body.reset_internal_references();
    // Every flag is set, so the step treats the new body as changed in every respect.
    body.changes = RigidBodyChanges::all();
    const RigidBodyHandle handle(bodies_.insert(std::move(body)));
    modified_bodies_.push_back(handle);
    ++write_accesses_;
    return handle;
}

RigidBody* RigidBodySet::get_mut(RigidBodyHandle handle) {
    // The count is raised before the lookup, so a stale handle that yields null still counts as a
    // write.
    ++write_accesses_;
    return get_mut_tracked(bodies_, handle, modified_bodies_);
}

RigidBody& RigidBodySet::index_mut(RigidBodyHandle handle) {
    ++write_accesses_;
    return index_mut_tracked(bodies_, handle, modified_bodies_);
}

std::pair<RigidBody*, RigidBodyHandle> RigidBodySet::get_unknown_gen_mut(std::uint32_t slot) {
    ++write_accesses_;
    return get_unknown_gen_mut_tracked(bodies_, slot, modified_bodies_);
}

void RigidBodySet::take_modified(std::vector<RigidBodyHandle>& into) { take_list(modified_bodies_, into); }

std::optional<RigidBody> RigidBodySet::remove_from_arena_and_active_lists(RigidBodyHandle handle,
                                                                         IslandManager& islands) {
    std::optional<RigidBody> body = bodies_.remove(handle.index);
    // The island manager is told only when a body was actually removed. It is told after the arena
    // lost the body, so it no longer finds the body in this set.
    if (body) islands.rigid_body_removed(handle, body->island, *this);
    return body;
}

void RigidBodySet::remove_attached_joints(RigidBodyHandle handle, ImpulseJointSet& impulse_joints,
                                          MultibodyJointSet& multibody_joints) {
    impulse_joints.remove_joints_attached_to_rigid_body(handle);
    multibody_joints.remove_joints_attached_to_rigid_body(*this, handle);
}

}  // namespace dravik2d
