// Times the narrow phase and the island update on resting piles: columns of boxes on a ground,
// every box nudged a little each step (a solver's worth of motion) so that every pair is updated.
// Prints the median time per step of `compute_contacts`, of the island update and of the active
// contact selection, and the heap allocations of the timed steps (zero in steady state).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/counting_allocator.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "dravik2d/src/geometry/collider_attachment.hpp"
#include "dravik2d/src/geometry/island_manager_update.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"

namespace {

using namespace dravik2d;
using vistel2d::bench::Clock;
using vistel2d::bench::ms_since;

// Swallows collision and contact-force events, so the narrow phase's event calls do no work of
// their own.
struct IgnoreEvents final : EventHandler {
    void handle_collision_event(const RigidBodySet&, const ColliderSet&, const CollisionEvent&,
                                const ContactPair*) override {}
    void handle_contact_force_event(Real, const RigidBodySet&, const ColliderSet&, const ContactPair&, Real) override {}
};

// Gives every contact pair the COMPUTE_IMPULSES flag, accepts every intersection pair and leaves
// solver contacts as they are.
struct AcceptAll final : PhysicsHooks {
    std::optional<SolverFlags> filter_contact_pair(const PairFilterInfo&) override {
        return SolverFlags::COMPUTE_IMPULSES;
    }
    bool filter_intersection_pair(const PairFilterInfo&) override { return true; }
    void modify_solver_contacts(ContactModificationContext&) override {}
};

// Takes the vector by copy, so sorting leaves the caller's samples in order; for an even count it
// returns the upper middle, e.g. index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Builds `columns` stacks of `height` boxes, steps them 10 warm-up steps plus `steps` timed ones,
// and prints the medians of the timed steps only.
void run(std::uint32_t columns, std::uint32_t height, std::uint32_t steps) {
    RigidBodySet bodies;
    ColliderSet colliders;
    IslandManager islands;
    ImpulseJointSet impulse_joints;
    MultibodyJointSet multibody_joints;
    BroadPhaseMultiSap broad_phase;
    NarrowPhase narrow_phase;
    IgnoreEvents events;
    AcceptAll hooks;
    const Real dt = 1.0f / 60.0f;
    const Real prediction = 0.002f;

    // Half-width 2·columns+10 and centre y −1 put the top face at y 0 and cover every column: with
    // 10 columns the boxes sit at x 0 to 18, on a ground spanning −30 to 30.
    ColliderBuilder ground = ColliderBuilder::cuboid(2.0f * static_cast<Real>(columns) + 10.0f, 1.0f);
    ground.position = Iso2::from_translation({0, -1});
    colliders.insert(ground);
    std::vector<RigidBodyHandle> boxes;
    std::vector<Vec2> rest;
    for (std::uint32_t c = 0; c < columns; ++c) {
        for (std::uint32_t k = 0; k < height; ++k) {
            // Unit boxes centred at 0.5+k stack face to face from y 0 up; columns 2 m apart leave
            // a 1 m gap, so only boxes in the same column and the ground touch.
            const Vec2 at{2.0f * static_cast<Real>(c), 0.5f + static_cast<Real>(k)};
            RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
            builder.position = Iso2::from_translation(at);
            // Keeps every box awake, so the island update and the contact selection handle all of
            // them each step.
            builder.can_sleep = false;
            const RigidBodyHandle h = bodies.insert(builder);
            colliders.insert_with_parent(ColliderBuilder::cuboid(0.5f, 0.5f), h, bodies);
            boxes.push_back(h);
            rest.push_back(at);
        }
    }

    std::vector<ColliderHandle> modified, removed;
    std::vector<RigidBodyHandle> modified_bodies;
    std::vector<BroadPhasePairEvent> pair_events;
    std::vector<std::uint32_t> active_pairs;
    std::vector<ContactManifold*> manifolds;
    std::vector<std::vector<std::size_t>> island_manifolds;
    std::vector<double> contacts_ms, islands_ms, select_ms;
    std::uint64_t steady_allocations = 0;
    const std::uint32_t warmup = 10;

    for (std::uint32_t step = 0; step < warmup + steps; ++step) {
        // A sub-millimetre sway keeps every pair touching and every collider changed.
        const Real sway = (step % 2 == 0 ? 1.0f : -1.0f) * 1.0e-4f;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            bodies.index_mut(boxes[i]).set_position(Iso2::from_translation(rest[i] + Vec2{sway, 0}), false);
        }
        // The allocation count spans the whole step, from the broad phase through the contact
        // selection, not only the timed calls.
        const std::uint64_t allocations_before = vistel2d::bench::allocation_count.load();

        // Moved bodies' poses reach their colliders first; then the modified lists are taken, the
        // broad phase turns them into pair events, and the narrow phase registers those pairs
        // before computing contacts.
        propagate_modified_body_positions_to_colliders(bodies, colliders);
        colliders.take_modified(modified);
        colliders.take_removed(removed);
        bodies.take_modified(modified_bodies);
        pair_events.clear();
        broad_phase.update_with_known_pairs(dt, prediction, colliders, bodies, modified, removed, pair_events, &narrow_phase);
        narrow_phase.handle_user_changes(&islands, modified, removed, colliders, bodies, events);
        narrow_phase.register_pairs(&islands, colliders, bodies, pair_events, events);
        Clock::time_point start = Clock::now();
        narrow_phase.compute_contacts(
            prediction, dt, {&islands, bodies, colliders, impulse_joints, multibody_joints, narrow_phase}, modified,
            hooks, events);
        const double contacts = ms_since(start);
        narrow_phase.compute_intersections(bodies, colliders, modified, hooks, events);
        // Clears the change flags of what this step used, after the narrow phase has read them.
        for (const ColliderHandle h : modified) colliders.get_mut_internal(h)->changes = {};
        for (const RigidBodyHandle h : modified_bodies) {
            bodies.get_mut_internal(h)->changes = {};
            islands.wake_up(bodies, h, false);
        }

        start = Clock::now();
        update_active_set_with_contacts(islands, dt, 1.0f, bodies, colliders, narrow_phase, impulse_joints,
                                        multibody_joints, 128);
        const double update = ms_since(start);
        // Grows to the island count and never shrinks, so later steps reuse the same buffers.
        if (island_manifolds.size() < islands.num_islands()) island_manifolds.resize(islands.num_islands());
        active_pairs.clear();
        manifolds.clear();
        start = Clock::now();
        narrow_phase.select_active_contacts(islands, bodies, active_pairs, manifolds, island_manifolds);
        const double select = ms_since(start);

        // Warm-up steps count toward neither the timings nor the allocations.
        if (step >= warmup) {
            steady_allocations += vistel2d::bench::allocation_count.load() - allocations_before;
            contacts_ms.push_back(contacts);
            islands_ms.push_back(update);
            select_ms.push_back(select);
        }
    }
    // Pairs are the edges of the narrow phase's contact graph.
    std::printf(
        "%5u boxes, %5zu pairs, %3zu islands: compute_contacts %.3f ms, island update %.3f ms, "
        "select %.3f ms, %llu allocations in %u steps\n",
        columns * height, narrow_phase.contact_graph().graph.edge_count(), islands.num_islands(),
        median(contacts_ms), median(islands_ms), median(select_ms),
        static_cast<unsigned long long>(steady_allocations), steps);
}

}  // namespace

int main() {
    // 100, 1 000 and 4 000 boxes, with fewer timed steps as the piles grow.
    run(10, 10, 200);
    run(100, 10, 100);
    run(200, 20, 50);
    return 0;
}
