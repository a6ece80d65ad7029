#pragma once

#include <optional>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "dravik2d/src/geometry/collider_attachment.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/island_manager_update.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"

namespace dravik2d::test {

// Keeps every collision event it is told.
struct RecordingEvents final : EventHandler {
    std::vector<CollisionEvent> collisions;

    void handle_collision_event(const RigidBodySet&, const ColliderSet&, const CollisionEvent& event,
                                const ContactPair*) override {
        collisions.push_back(event);
    }
    void handle_contact_force_event(Real, const RigidBodySet&, const ColliderSet&, const ContactPair&, Real) override {}

    // The events told since the last call.
    std::vector<CollisionEvent> take() { return std::exchange(collisions, {}); }
};

// Accepts every pair with impulses and changes nothing, counting its calls.
struct CountingHooks : PhysicsHooks {
    int contact_filter_calls = 0;
    int intersection_filter_calls = 0;
    int modify_calls = 0;

    std::optional<SolverFlags> filter_contact_pair(const PairFilterInfo&) override {
        ++contact_filter_calls;
        return SolverFlags::COMPUTE_IMPULSES;
    }
    bool filter_intersection_pair(const PairFilterInfo&) override {
        ++intersection_filter_calls;
        return true;
    }
    void modify_solver_contacts(ContactModificationContext&) override { ++modify_calls; }
};

// A world driven by hand, without solver: poses and velocities are set directly, and `detect`
// runs one collision detection the way the step runs it.
struct Scene {
    RigidBodySet bodies;
    ColliderSet colliders;
    IslandManager islands;
    ImpulseJointSet impulse_joints;
    MultibodyJointSet multibody_joints;
    BroadPhaseMultiSap broad_phase;
    NarrowPhase narrow_phase;
    RecordingEvents events;
    CountingHooks default_hooks;
    PhysicsHooks* hooks = &default_hooks;
    Real prediction = 0.002f;
    Real dt = 1.0f / 60.0f;

    std::vector<ColliderHandle> modified;
    std::vector<ColliderHandle> removed;
    std::vector<RigidBodyHandle> modified_bodies;
    std::vector<BroadPhasePairEvent> pair_events;

    WorldParts parts() { return {&islands, bodies, colliders, impulse_joints, multibody_joints, narrow_phase}; }

    RigidBodyHandle body(Vec2 at, RigidBodyBuilder builder = RigidBodyBuilder::dynamic()) {
        builder.position = Iso2::from_translation(at);
        return bodies.insert(builder);
    }
    ColliderHandle attach(ColliderBuilder builder, RigidBodyHandle parent) {
        return colliders.insert_with_parent(std::move(builder), parent, bodies);
    }
    // A body at `at` carrying one collider.
    std::pair<RigidBodyHandle, ColliderHandle> body_with(ColliderBuilder collider, Vec2 at,
                                                         RigidBodyBuilder builder = RigidBodyBuilder::dynamic()) {
        const RigidBodyHandle b = body(at, std::move(builder));
        return {b, attach(std::move(collider), b)};
    }
    // The ground: a wide fixed box whose top is at y = 0.
    ColliderHandle ground() {
        ColliderBuilder builder = ColliderBuilder::cuboid(50.0f, 1.0f);
        builder.position = Iso2::from_translation({0.0f, -1.0f});
        return colliders.insert(builder);
    }

    void move_body(RigidBodyHandle handle, Vec2 to) {
        bodies.index_mut(handle).set_position(Iso2::from_translation(to), false);
    }

    // One collision detection. Stands in for the step's user-change pass, which is not built
    // here: moved bodies carry their colliders along, and the dynamic bodies among the changed
    // ones are made active. `moved` are colliders the engine itself moved since the last one.
    void detect(std::span<const ColliderHandle> moved = {}) {
        propagate_modified_body_positions_to_colliders(bodies, colliders);
        colliders.take_modified(modified);
        modified.insert(modified.end(), moved.begin(), moved.end());
        colliders.take_removed(removed);
        bodies.take_modified(modified_bodies);

        pair_events.clear();
        broad_phase.update_with_known_pairs(dt, prediction, colliders, bodies, modified, removed, pair_events, &narrow_phase);
        narrow_phase.handle_user_changes(&islands, modified, removed, colliders, bodies, events);
        narrow_phase.register_pairs(&islands, colliders, bodies, pair_events, events);
        narrow_phase.compute_contacts(prediction, dt, parts().view(), modified, *hooks, events);
        narrow_phase.compute_intersections(bodies, colliders, modified, *hooks, events);

        for (const ColliderHandle h : modified) {
            if (Collider* c = colliders.get_mut_internal(h)) c->changes = {};
        }
        for (const RigidBodyHandle h : modified_bodies) {
            RigidBody* b = bodies.get_mut_internal(h);
            if (b == nullptr) continue;
            b->changes = {};
            if (!b->sleep_state.sleeping) islands.wake_up(bodies, h, false);
        }
    }

    void update_islands(std::size_t min_island_size = 128, Real length_unit = 1.0f) {
        update_active_set_with_contacts(islands, dt, length_unit, bodies, colliders, narrow_phase, impulse_joints,
                                        multibody_joints, min_island_size);
    }

    const ContactPair* pair(ColliderHandle a, ColliderHandle b) const { return narrow_phase.contact_pair(a, b); }

    // The number of solver contacts over the pair's manifolds; 0 without pair.
    std::size_t solver_contact_count(ColliderHandle a, ColliderHandle b) const {
        const ContactPair* p = pair(a, b);
        std::size_t n = 0;
        if (p != nullptr) {
            for (const ContactManifold& m : p->manifolds) n += m.data.solver_contacts.size();
        }
        return n;
    }
};

}  // namespace dravik2d::test
