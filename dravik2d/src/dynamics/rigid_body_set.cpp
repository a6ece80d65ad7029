#include "dravik2d/src/dynamics/rigid_body_set.hpp"

#include "dravik2d/src/data/change_tracking.hpp"

namespace dravik2d {

RigidBodySet::RigidBodySet() : bodies_(Arena<RigidBody>::with_capacity(4)) {}

RigidBodyHandle RigidBodySet::insert(RigidBodyBuilder builder) {
    RigidBody body = builder.build();
    body.reset_internal_references();
    body.changes = RigidBodyChanges::all();
    const RigidBodyHandle handle(bodies_.insert(std::move(body)));
    modified_bodies_.push_back(handle);
    return handle;
}

RigidBody* RigidBodySet::get_mut(RigidBodyHandle handle) { return get_mut_tracked(bodies_, handle, modified_bodies_); }

RigidBody& RigidBodySet::index_mut(RigidBodyHandle handle) {
    return index_mut_tracked(bodies_, handle, modified_bodies_);
}

std::pair<RigidBody*, RigidBodyHandle> RigidBodySet::get_unknown_gen_mut(std::uint32_t slot) {
    return get_unknown_gen_mut_tracked(bodies_, slot, modified_bodies_);
}

void RigidBodySet::take_modified(std::vector<RigidBodyHandle>& into) { take_list(modified_bodies_, into); }

}  // namespace dravik2d
