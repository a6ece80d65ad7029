// Times the island solver alone on the awake scenes of kvbench: a resting pyramid of base 20 and
// of base 100 on a fixed ground, and a hanging net of 100 × 100 discs pinned to their
// neighbours. Collision detection and the island update run between the timed solves, as in the
// step. Prints the median solve time per step and per awake body, and the heap allocations of
// the solves after the warm-up. With --check, a hash of every pose's bits after the run, to
// pin results.
//
//   taskset -c 3 ./build/bench/solver_bench [--scene NAME] [--steps N] [--check]

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/counting_allocator.hpp"
#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/island_solver.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "dravik2d/src/geometry/collider_attachment.hpp"
#include "dravik2d/src/geometry/collider_builder.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/island_manager_update.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "dravik2d/src/pipeline/event_handler.hpp"
#include "dravik2d/src/pipeline/physics_hooks.hpp"
#include "dravik2d/src/utils/flush_to_zero.hpp"

namespace {

using namespace dravik2d;
using vistel2d::bench::Clock;
using vistel2d::bench::ms_since;

// Steps run before measuring; their solve times are never kept and their allocations are discarded
// when solve_allocations is reset in main.
constexpr int WARM_UP = 10;

// A world stepped as the step driver steps it, with the island solves timed apart. Bodies never
// sleep, so that every measured step solves them all.
struct World {
    RigidBodySet bodies;
    ColliderSet colliders;
    ImpulseJointSet joints;
    MultibodyJointSet multibodies;
    IslandManager islands;
    BroadPhaseMultiSap broad_phase;
    NarrowPhase narrow_phase;
    DefaultPhysicsHooks hooks;
    DefaultEventHandler events;
    StepParameters params;
    // One solver per island, matched by index; the vector only grows, so solvers built in earlier
    // steps are reused.
    std::vector<IslandSolver> solvers;
    // Handles of the non-fixed bodies in insertion order; the pose hash and the printed body count
    // use these, so the fixed ground and the pinned top row are left out.
    std::vector<RigidBodyHandle> dynamic;
    // Reused from step to step, as the step driver's buffers.
    std::vector<ColliderHandle> modified, removed, moved;
    std::vector<RigidBodyHandle> modified_bodies;
    std::vector<BroadPhasePairEvent> pair_events;

    // Built fresh on each call as a view over the sets, so it never holds a stale reference
    // between steps.
    WorldParts parts() { return {&islands, bodies, colliders, joints, multibodies, narrow_phase}; }
    std::vector<std::uint32_t> active_pairs;
    // Refilled by select_active_contacts each step; after the last step its size is printed as the
    // contact count.
    std::vector<ContactManifold*> manifolds;
    // Per island, the indices into `manifolds` of that island's contacts.
    std::vector<std::vector<std::size_t>> island_manifolds;
    std::vector<std::vector<EdgeIndex>> island_joints;
    // Counts only allocations inside the timed solve block.
    std::uint64_t solve_allocations = 0;

    RigidBodyHandle add(Vec2 at, ColliderBuilder collider, bool fixed, bool contacts = true) {
        RigidBodyBuilder builder = fixed ? RigidBodyBuilder::fixed() : RigidBodyBuilder::dynamic();
        builder.position = Iso2::from_translation(at);
        // With sleeping off, every dynamic body stays in an awake island, so each measured step
        // solves them all.
        builder.can_sleep = false;
        const RigidBodyHandle h = bodies.insert(builder);
        collider.friction = 0.6f;
        // Groups of NONE keep the collider out of every contact pair, so bodies added this way
        // interact only through joints.
        if (!contacts) collider.collision_groups = {Group::NONE, Group::NONE};
        colliders.insert_with_parent(std::move(collider), h, bodies);
        if (!fixed) dynamic.push_back(h);
        return h;
    }

    // The collision-detection part of a step: colliders changed by the user or moved by the
    // previous step's integration go through the broad phase and then the narrow phase, which
    // computes the contacts the next island update reads.
    void detect() {
        const Real dt = params.timestep;
        const Real prediction = params.prediction_margin;
        propagate_modified_body_positions_to_colliders(bodies, colliders);
        colliders.take_modified(modified);
        // `moved` was filled by update_positions at the end of the previous step; adding it here
        // lets the broad phase see the new positions, and clearing it stops a later step from
        // reporting them again.
        modified.insert(modified.end(), moved.begin(), moved.end());
        moved.clear();
        colliders.take_removed(removed);
        bodies.take_modified(modified_bodies);
        pair_events.clear();
        broad_phase.update_with_known_pairs(dt, prediction, colliders, bodies, modified, removed, pair_events, &narrow_phase);
        narrow_phase.handle_user_changes(&islands, modified, removed, colliders, bodies, events);
        narrow_phase.register_pairs(&islands, colliders, bodies, pair_events, events);
        narrow_phase.compute_contacts(prediction, dt, parts().view(), modified, hooks, events);
        // Change flags are reset only once every phase above has seen them.
        for (const ColliderHandle h : modified) colliders.get_mut_internal(h)->changes = {};
        for (const RigidBodyHandle h : modified_bodies) {
            bodies.get_mut_internal(h)->changes = {};
            islands.wake_up(bodies, h, false);
        }
    }

    // One step; returns the milliseconds spent in the island solves.
    double step() {
        detect();
        // Rebuilds the islands from the current contacts and joints; num_islands is only read
        // after this.
        update_active_set_with_contacts(islands, params.timestep, params.length_scale, bodies, colliders, narrow_phase,
                                        joints, multibodies, params.min_island_bodies);
        const std::size_t count = islands.num_islands();
        // The buffers grow and never shrink, so entries past `count` stay allocated but unused and
        // a steady step allocates nothing here.
        if (island_manifolds.size() < count) island_manifolds.resize(count);
        if (island_joints.size() < count) island_joints.resize(count);
        if (solvers.size() < count) solvers.resize(count);
        active_pairs.clear();
        manifolds.clear();
        narrow_phase.select_active_contacts(islands, bodies, active_pairs, manifolds, island_manifolds);
        joints.select_active_interactions(islands, bodies, island_joints);
        for (const RigidBodyHandle h : islands.active_dynamic_bodies()) {
            RigidBody& b = bodies.index_mut_internal(h);
            // Mass properties and forces are prepared before the clock starts, so this work is not
            // in the solve time.
            b.update_world_mass_properties();
            b.forces.compute_effective_force_and_torque({0.0f, -9.81f}, b.mass_props.effective_mass());
        }

        // The difference of the counter across the block gives the solve's own heap allocations.
        const std::uint64_t allocations_before = vistel2d::bench::allocation_count.load();
        const auto start = Clock::now();
        {
            // The guard lives only for this block, so the flush-to-zero setting covers the solves
            // alone.
            const auto ftz = FlushToZeroDenormalsAreZeroFlags::flush_denormal_to_zero();
            for (std::size_t i = 0; i < count; ++i) {
                // Island i pairs with island_manifolds[i] and island_joints[i], both filled by the
                // selections above in the same order.
                solvers[i].init_and_solve(i, params, StepContext::of(params.timestep), parts(), manifolds,
                                          island_manifolds[i], island_joints[i]);
            }
        }
        // Taken after the block closes, so the time includes leaving the guard.
        const double ms = ms_since(start);
        solve_allocations += vistel2d::bench::allocation_count.load() - allocations_before;

        for (const RigidBodyHandle h : islands.active_dynamic_bodies()) {
            RigidBody& b = bodies.index_mut_internal(h);
            // The solver writes next_position; copying it to position here and recording the moved
            // colliders is what the next detect() picks up.
            b.pos.position = b.pos.next_position;
            update_positions(b.colliders, colliders, moved, b.pos.position);
            b.update_world_mass_properties();
        }
        return ms;
    }

    std::uint64_t pose_hash() const {
        // Each pose's four 32-bit values are folded in body order, so any change in a single bit
        // or in the insertion order changes the hash; bit_cast to uint32_t only compiles while
        // Real is 4 bytes.
        std::uint64_t hash = 1469598103934665603ull;
        for (const RigidBodyHandle h : dynamic) {
            const Iso2& p = bodies.index(h).pos.position;
            for (const Real v : {p.translation.x, p.translation.y, p.rotation.c, p.rotation.s}) {
                hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ull;
            }
        }
        return hash;
    }
};

void pyramid(World& w, int base) {
    w.add({0.0f, -0.5f}, ColliderBuilder::cuboid(base + 20.0f, 0.5f), true);
    for (int row = 0; row < base; ++row) {
        const int count = base - row;
        for (int i = 0; i < count; ++i) {
            w.add({Real(i) - 0.5f * Real(count - 1), 0.5f + Real(row)}, ColliderBuilder::cuboid(0.5f, 0.5f), false);
        }
    }
}

void pyramid_20(World& w) { pyramid(w, 20); }
void pyramid_100(World& w) { pyramid(w, 100); }

// 100 × 100 discs of radius 0.4 spaced 1 apart, the top row (row 0, at y = 100) fixed, so 9900 are
// dynamic; their colliders take no contacts.
void joint_grid(World& w) {
    constexpr int N = 100;
    std::vector<RigidBodyHandle> ids(N * N);
    for (int row = 0; row < N; ++row) {
        for (int col = 0; col < N; ++col) {
            ids[row * N + col] =
                w.add({Real(col) - 0.5f * (N - 1), 100.0f - Real(row)}, ColliderBuilder::ball(0.4f), row == 0, false);
        }
    }
    // Each disc is pinned to its right and lower neighbours with anchors half a unit out on each
    // side, meeting at the midpoint between centres: 2 × 100 × 99 = 19800 joints in all.
    for (int row = 0; row < N; ++row) {
        for (int col = 0; col < N; ++col) {
            const RigidBodyHandle id = ids[row * N + col];
            if (col + 1 < N) {
                w.joints.insert(w.bodies, id, ids[row * N + col + 1],
                                RevoluteJointBuilder::new_().local_anchor1({0.5f, 0.0f}).local_anchor2({-0.5f, 0.0f}),
                                false);
            }
            if (row + 1 < N) {
                w.joints.insert(w.bodies, id, ids[(row + 1) * N + col],
                                RevoluteJointBuilder::new_().local_anchor1({0.0f, -0.5f}).local_anchor2({0.0f, 0.5f}),
                                false);
            }
        }
    }
}

struct Scene {
    const char* name;
    // The number of measured steps when --steps is not given.
    int steps;
    void (*build)(World&);
};

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> only;
    std::optional<int> steps;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
            steps = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else {
            std::fprintf(stderr, "usage: solver_bench [--scene NAME] [--steps N] [--check]\n");
            return 2;
        }
    }
    const Scene scenes[] = {
        {"pyramid_20", 200, pyramid_20}, {"pyramid_100", 60, pyramid_100}, {"joint_grid", 60, joint_grid}};
    for (const Scene& scene : scenes) {
        if (only && *only != scene.name) continue;
        // A fresh world per scene, so no buffer or solver grown by one scene is reused by the
        // next.
        World w;
        scene.build(w);
        for (int i = 0; i < WARM_UP; ++i) w.step();
        const int n = steps ? *steps : scene.steps;
        std::vector<double> times;
        // Reset after the warm-up so only the measured steps' allocations are averaged.
        w.solve_allocations = 0;
        for (int i = 0; i < n; ++i) times.push_back(w.step());
        const std::uint64_t allocated = w.solve_allocations;
        std::sort(times.begin(), times.end());
        // The middle element after sorting; for an even count it takes the upper one, e.g. index
        // 30 of 60 times.
        const double median = times[times.size() / 2];
        // The per-body figure is the median in milliseconds times 1000 over the dynamic bodies,
        // i.e. microseconds per body, e.g. 2.1 ms over 210 bodies gives 10 us.
        std::printf("%-12s bodies %5zu  contacts %5zu  joints %5zu  solve %8.3f ms  %6.3f us/body  allocs/step %.1f\n",
                    scene.name, w.dynamic.size(), w.manifolds.size(), w.joints.len(), median,
                    1000.0 * median / static_cast<double>(w.dynamic.size()), double(allocated) / n);
        if (check) std::printf("%-12s pose hash %016llx\n", scene.name, static_cast<unsigned long long>(w.pose_hash()));
    }
    return 0;
}
