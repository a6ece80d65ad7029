// The island manager's per-substep update. It is declared with the manager and defined here, one
// layer up, where the colliders and the narrow phase's contacts are known. It runs over every
// awake body each substep: its lists keep their storage, and it allocates nothing per body.

#include <algorithm>
#include <cmath>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// Both strict: a NaN speed, or a negative threshold, never counts as slow.
bool is_slow(const RigidBody& body, Real length_unit) {
    const RigidBodySleepState& sleep = body.sleep_state;
    const Real linear = sleep.linear_threshold * length_unit;
    const Real angvel = body.velocity.angvel;
    return body.velocity.linvel.norm_squared() < linear * std::fabs(linear) &&
           angvel * angvel < sleep.angular_threshold * std::fabs(sleep.angular_threshold);
}

}  // namespace

void IslandManager::push_contacting_bodies(const RigidBody& body, const NarrowPhase& narrow_phase) {
    for (const ColliderHandle handle : body.colliders.handles) {
        narrow_phase.solver_contact_neighbors(
            contact_links_, handle, [&](EdgeIndex e) { contact_marks_.insert(e); },
            [&](RigidBodyHandle other) { push_unvisited(other); });
    }
}

bool IslandManager::join_multibody(RigidBodyHandle handle, RigidBody& body, const RigidBodySet& bodies,
                                   const MultibodyJointSet& multibody_joints) {
    const MultibodyLinkId* link = multibody_joints.rigid_body_link(handle);
    if (link == nullptr) return true;
    const std::size_t slot = link->multibody.index.slot;
    if (slot >= multibody_visits_.size()) multibody_visits_.resize(slot + 1);
    MultibodyVisit& visit = multibody_visits_[slot];
    if (visit.stamp != visit_stamp_) {
        visit = {visit_stamp_, false};
        const Multibody& multibody = multibody_joints[link->multibody];
        for (const MultibodyLink& l : multibody.links) {
            const RigidBody* link_body = bodies.get(l.body);
            if (link_body != nullptr && !link_body->enabled) visit.left_out = true;
        }
        // Every link, also those reached only through a fixed root or a disabled joint. Pushed
        // before the body's neighbours, they are popped after them, once the links the joints
        // reach are visited.
        if (!visit.left_out) {
            for (const MultibodyLink& l : multibody.links) push_unvisited(l.body);
        }
    }
    if (visit.left_out) {
        // Its links wait, asleep, for the disabled body: none of them is solved without it.
        mark_visited(handle);
        body.sleep();
    }
    return !visit.left_out;
}

// The pairs carry their colliders' parents: the colliders themselves are not read.
void IslandManager::update_active_set_with_contacts(Real dt, Real length_unit, RigidBodySet& bodies,
                                                    const ColliderSet& /*colliders*/, const NarrowPhase& narrow_phase,
                                                    const ImpulseJointSet& impulse_joints,
                                                    const MultibodyJointSet& multibody_joints,
                                                    std::size_t min_island_size) {
    if (min_island_size == 0) vistel2d::fatal("The minimum island size must be at least 1.");
    // Slots never visited hold 0: when the stamp wraps to 0 they would all read as visited, so the
    // marks start over.
    if (++visit_stamp_ == 0) {
        std::fill(visit_stamps_.begin(), visit_stamps_.end(), 0u);
        std::fill(multibody_visits_.begin(), multibody_visits_.end(), MultibodyVisit{});
        visit_stamp_ = 1;
    }
    visit_stack_.clear();
    sleep_candidates_.clear();
    previous_dynamic_bodies_.clear();
    previous_dynamic_bodies_.swap(dynamic_bodies_);
    contact_edges_.clear();
    joint_edges_.clear();
    // Without an awake body or a moving kinematic one there is nothing to search: a step of a
    // sleeping world reads no edge.
    const bool moving_kinematic = std::any_of(kinematic_bodies_.begin(), kinematic_bodies_.end(),
                                              [&](RigidBodyHandle h) { return !bodies.index(h).velocity.is_zero(); });
    if (!previous_dynamic_bodies_.empty() || moving_kinematic) {
        // One pass over the joint and contact edges in memory order; the search then follows the compact copy.
        impulse_joints.copy_links(joint_links_);
        narrow_phase.copy_solver_contact_links(contact_links_);
    }

    // Sleep test. The list is walked backwards so that the search pops the bodies in list order.
    for (auto it = previous_dynamic_bodies_.rbegin(); it != previous_dynamic_bodies_.rend(); ++it) {
        RigidBody& body = bodies.index_mut_internal(*it);
        RigidBodySleepState& sleep = body.sleep_state;
        sleep.time_since_can_sleep = is_slow(body, length_unit) ? sleep.time_since_can_sleep + dt : 0.0f;
        if (sleep.time_since_can_sleep >= sleep.time_until_sleep) {
            sleep.sleeping = true;
            sleep_candidates_.push_back(*it);
        } else {
            visit_stack_.push_back(*it);
        }
    }

    // A moving kinematic body keeps what it pushes awake.
    for (const RigidBodyHandle handle : kinematic_bodies_) {
        const RigidBody& body = bodies.index(handle);
        if (!body.velocity.is_zero()) push_contacting_bodies(body, narrow_phase);
    }

    island_extra_iterations_.clear();
    island_offsets_.clear();
    island_offsets_.push_back(0);

    // Depth-first search. Entries below `marker` are roots not reached yet: popping past it moves
    // the search to a new root, where a full island may close.
    std::size_t marker = visit_stack_.empty() ? 0 : visit_stack_.size() - 1;
    std::size_t extra = 0;
    const bool any_multibody = multibody_joints.num_multibodies() != 0;
    while (!visit_stack_.empty()) {
        const RigidBodyHandle handle = visit_stack_.back();
        visit_stack_.pop_back();
        // A body visited after it was pushed is skipped without reading its record.
        if (visited(handle)) continue;
        RigidBody& body = bodies.index_mut_internal(handle);
        if (body.body_type != RigidBodyType::Dynamic || !body.enabled) continue;

        const std::size_t len = visit_stack_.size();
        if (any_multibody && !join_multibody(handle, body, bodies, multibody_joints)) continue;
        const auto body_extra = static_cast<std::size_t>(body.extra_solver_iterations);
        if (len < marker) {
            const bool island_full = dynamic_bodies_.size() - island_offsets_.back() >= min_island_size;
            if (extra != body_extra || island_full) {
                island_extra_iterations_.push_back(extra);
                island_offsets_.push_back(dynamic_bodies_.size());
                extra = 0;
            }
            marker = len;
        }
        extra = std::max(extra, body_extra);

        // Marked before its neighbours are pushed: the body itself is not pushed again.
        mark_visited(handle);
        push_contacting_bodies(body, narrow_phase);
        impulse_joints.enabled_neighbors(
            joint_links_, handle, [&](EdgeIndex e) { joint_marks_.insert(e); },
            [&](RigidBodyHandle other) { push_unvisited(other); });
        multibody_joints.bodies_attached_with_enabled_joint(handle,
                                                            [&](RigidBodyHandle other) { push_unvisited(other); });

        // Weak wake-up: the sleep timer is kept.
        body.sleep_state.sleeping = false;
        body.island.island_id = island_offsets_.size() - 1;
        body.island.active_set_index = dynamic_bodies_.size();
        body.island.island_offset = body.island.active_set_index - island_offsets_.back();
        dynamic_bodies_.push_back(handle);
    }
    island_extra_iterations_.push_back(extra);
    island_offsets_.push_back(dynamic_bodies_.size());
    contact_marks_.drain_into(contact_edges_);
    joint_marks_.drain_into(joint_edges_);

    // The candidates the search did not reach fall asleep.
    for (const RigidBodyHandle handle : sleep_candidates_) {
        RigidBody& body = bodies.index_mut_internal(handle);
        if (body.sleep_state.sleeping) body.sleep();
    }
}

}  // namespace dravik2d
