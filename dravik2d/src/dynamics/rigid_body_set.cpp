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

RigidBody* RigidBodySet::get_mut(RigidBodyHandle handle) {
    RigidBody* body = bodies_.get_mut(handle.index);
    if (body != nullptr) mark_modified(body->changes, handle, modified_bodies_);
    return body;
}

RigidBody& RigidBodySet::index_mut(RigidBodyHandle handle) {
    RigidBody& body = bodies_.index_mut(handle.index);
    mark_modified(body.changes, handle, modified_bodies_);
    return body;
}

std::pair<RigidBody*, RigidBodyHandle> RigidBodySet::get_unknown_gen_mut(std::uint32_t slot) {
    const auto [body, index] = bodies_.get_unknown_gen_mut(slot);
    const RigidBodyHandle handle(index);
    if (body != nullptr) mark_modified(body->changes, handle, modified_bodies_);
    return {body, handle};
}

void RigidBodySet::take_modified(std::vector<RigidBodyHandle>& into) {
    into.clear();
    into.swap(modified_bodies_);
}

}  // namespace dravik2d
