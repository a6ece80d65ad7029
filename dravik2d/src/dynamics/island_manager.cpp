#include "dravik2d/src/dynamics/island_manager.hpp"

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

bool sits_at(std::span<const RigidBodyHandle> list, std::size_t i, RigidBodyHandle handle) {
    return i < list.size() && list[i] == handle;
}

// Swap-removes entry i; the body moved into its place, when live, records its new position.
void swap_remove(std::vector<RigidBodyHandle>& list, std::size_t i, RigidBodySet& bodies) {
    list[i] = list.back();
    list.pop_back();
    if (i == list.size()) return;
    if (RigidBody* moved = bodies.get_mut_internal(list[i])) moved->island.active_set_index = static_cast<std::uint32_t>(i);
}

}  // namespace

std::span<const RigidBodyHandle> IslandManager::active_island(std::size_t i) const {
    const std::size_t end = vistel2d::checked_at(island_offsets_, i + 1);
    return std::span(dynamic_bodies_).subspan(island_offsets_[i], end - island_offsets_[i]);
}

void IslandManager::wake_up(RigidBodySet& bodies, RigidBodyHandle handle, bool strong) {
    RigidBody* body = bodies.get_mut_internal(handle);
    if (body == nullptr || body->body_type != RigidBodyType::Dynamic) return;
    // A body whose sleep state its own operations changed is left to the step's user-change pass.
    if (body->changes.contains(RigidBodyChanges::SLEEP)) return;
    if (body->sleep_state.sleeping) islands_reusable_ = false;
    body->sleep_state.sleeping = false;
    if (strong) body->sleep_state.time_since_can_sleep = 0.0f;
    if (body->enabled && !sits_at(dynamic_bodies_, body->island.active_set_index, handle)) {
        // A kinematic body made dynamic since the last step still holds its kinematic place: the
        // index about to be overwritten is the only way back to it.
        if (sits_at(kinematic_bodies_, body->island.active_set_index, handle)) {
            swap_remove(kinematic_bodies_, body->island.active_set_index, bodies);
        }
        body->island.active_set_index = static_cast<std::uint32_t>(dynamic_bodies_.size());
        dynamic_bodies_.push_back(handle);
        active_lists_changed();
    }
}

void IslandManager::update_active_set_after_user_changes(RigidBodySet& bodies, RigidBodyHandle handle) {
    RigidBody& body = bodies.index_mut_internal(handle);
    // Its type, its colliders or its solver settings may have changed.
    active_lists_changed();
    const RigidBodyChanges changes = body.changes;
    const bool kinematic = is_kinematic(body.body_type);
    const bool dynamic = body.body_type == RigidBodyType::Dynamic;
    // One index serves both lists: it names the body's place in the list of its current kind.
    std::size_t index = body.island.active_set_index;
    const auto append = [&](std::vector<RigidBodyHandle>& list) {
        if (sits_at(list, index, handle)) return;
        index = list.size();
        list.push_back(handle);
    };

    if (changes.contains(RigidBodyChanges::TYPE)) {
        if (kinematic) {
            if (sits_at(dynamic_bodies_, index, handle)) swap_remove(dynamic_bodies_, index, bodies);
            append(kinematic_bodies_);
        } else if (dynamic && sits_at(kinematic_bodies_, index, handle)) {
            swap_remove(kinematic_bodies_, index, bodies);
        }
    }
    // A kinematic body enabled again moves again (its disabling took it out of the list).
    if (kinematic && changes.intersects(RigidBodyChanges::POSITION | RigidBodyChanges::COLLIDERS |
                                        RigidBodyChanges::ENABLED_OR_DISABLED)) {
        append(kinematic_bodies_);
    }
    if (dynamic && !body.sleep_state.sleeping && changes.intersects(RigidBodyChanges::SLEEP | RigidBodyChanges::TYPE)) {
        append(dynamic_bodies_);
    }
    body.island.active_set_index = static_cast<std::uint32_t>(index);
}

void IslandManager::rigid_body_removed(RigidBodyHandle handle, const RigidBodyIslandIndices& indices,
                                       RigidBodySet& bodies) {
    active_lists_changed();
    for (auto* list : {&kinematic_bodies_, &dynamic_bodies_}) {
        if (sits_at(*list, indices.active_set_index, handle)) swap_remove(*list, indices.active_set_index, bodies);
    }
}

void IslandManager::cleanup_removed_rigid_bodies(RigidBodySet& bodies) {
    active_lists_changed();
    for (auto* list : {&kinematic_bodies_, &dynamic_bodies_}) {
        std::size_t i = 0;
        while (i < list->size()) {
            if (bodies.contains((*list)[i])) {
                ++i;
            } else {
                swap_remove(*list, i, bodies);  // the moved entry is examined next
            }
        }
    }
}

}  // namespace dravik2d
