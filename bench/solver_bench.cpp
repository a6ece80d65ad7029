// Times the island solver alone on the awake scenes of kvbench: a resting pyramid of base 20 and
// of base 100 on a fixed ground, and a hanging net of 100 × 100 discs pinned to their
// neighbours. Contact manifolds are brought up to date between the timed solves (untimed), as
// the narrow phase would, over the candidate pairs found once at the start. Prints the median
// solve time per step, per awake body, and the heap allocations made by the timed solves after
// the warm-up. With --check, a hash of every pose's bits after the run, to pin results.
//
//   taskset -c 3 ./build/bench/solver_bench [--scene NAME] [--steps N] [--check]

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/island_solver.hpp"
#include "dravik2d/src/geometry/collider_builder.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/persistent_query_dispatcher.hpp"
#include "dravik2d/src/utils/flush_to_zero.hpp"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    std::abort();  // out of memory
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace dravik2d;
using vistel2d::bench::Clock;
using vistel2d::bench::ms_since;

constexpr int WARM_UP = 10;

struct Pair {
    ColliderHandle collider1;
    ColliderHandle collider2;
    std::vector<ContactManifold> manifolds;
    std::optional<vistel2d::ContactManifoldsWorkspace> workspace;
};

struct World {
    RigidBodySet bodies;
    ColliderSet colliders;
    ImpulseJointSet joints;
    MultibodyJointSet multibodies;
    IslandManager islands;
    StepParameters params;
    IslandSolver solver;
    std::vector<RigidBodyHandle> dynamic;
    std::vector<ColliderHandle> colliding;
    std::vector<Pair> pairs;
    DefaultPersistentQueryDispatcher dispatcher;
    // Reused from step to step, as the step driver's buffers.
    std::vector<std::vector<RigidBodyHandle>> island_list{1};
    std::vector<ContactManifold*> manifolds;
    std::vector<std::size_t> manifold_indices;
    std::vector<std::vector<EdgeIndex>> island_joints{1};
    std::vector<ColliderHandle> moved;

    RigidBodyHandle add(Vec2 at, ColliderBuilder collider, bool fixed, bool contacts = true) {
        RigidBodyBuilder builder = fixed ? RigidBodyBuilder::fixed() : RigidBodyBuilder::dynamic();
        builder.position = Iso2::from_translation(at);
        const RigidBodyHandle h = bodies.insert(builder);
        collider.friction = 0.6f;
        const ColliderHandle c = colliders.insert_with_parent(std::move(collider), h, bodies);
        if (!fixed) dynamic.push_back(h);
        if (contacts) colliding.push_back(c);
        return h;
    }

    // Every two colliding colliders whose boxes, loosened by `margin`, overlap: a sweep along x.
    void find_pairs(Real margin) {
        std::vector<std::pair<vistel2d::Aabb, ColliderHandle>> boxes;
        for (const ColliderHandle c : colliding)
            boxes.push_back({colliders.index(c).compute_aabb().loosened(margin), c});
        std::sort(boxes.begin(), boxes.end(),
                  [](const auto& a, const auto& b) { return a.first.mins.x < b.first.mins.x; });
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < boxes.size() && boxes[j].first.mins.x <= boxes[i].first.maxs.x; ++j) {
                if (boxes[i].first.intersects(boxes[j].first))
                    pairs.push_back({boxes[i].second, boxes[j].second, {}, {}});
            }
        }
    }

    // The narrow phase's contact update for convex pairs, without hooks, events or filters.
    void update_contacts() {
        const Real prediction = params.prediction_margin;
        for (Pair& pair : pairs) {
            const Collider& c1 = colliders.index(pair.collider1);
            const Collider& c2 = colliders.index(pair.collider2);
            (void)dispatcher.contact_manifolds(c1.position.inv_mul(c2.position), *c1.shape, *c2.shape, prediction,
                                               pair.manifolds, pair.workspace);
            const RigidBody& b1 = bodies.index(c1.parent->handle);
            const RigidBody& b2 = bodies.index(c2.parent->handle);
            const auto dominance = [](const RigidBody& b) { return b.body_type != RigidBodyType::Dynamic ? 128 : 0; };
            for (ContactManifold& m : pair.manifolds) {
                ContactManifoldData& data = m.data;
                data.solver_contacts.clear();
                data.rigid_body1 = c1.parent->handle;
                data.rigid_body2 = c2.parent->handle;
                data.solver_flags = SolverFlags::COMPUTE_IMPULSES;
                data.relative_dominance = static_cast<std::int16_t>(dominance(b1) - dominance(b2));
                data.normal = c1.position.rotation * m.local_normal1;
                for (std::size_t k = 0; k < m.points.size(); ++k) {
                    const TrackedContact& p = m.points[k];
                    if (!(prediction > p.distance)) continue;
                    SolverContact s;
                    s.point =
                        (c1.position.transform_point(p.local_point1) + c2.position.transform_point(p.local_point2)) *
                        0.5f;
                    s.dist = p.distance;
                    s.friction = (c1.friction + c2.friction) * 0.5f;
                    s.restitution = (c1.restitution + c2.restitution) * 0.5f;
                    s.warmstart_impulse = p.data.warmstart_impulse;
                    s.warmstart_tangent_impulse = p.data.warmstart_tangent_impulse;
                    s.contact_id = static_cast<std::uint8_t>(k);
                    s.is_new = p.data.impulse == 0.0f ? 1 : 0;
                    data.solver_contacts.push_back(s);
                }
            }
        }
    }

    // One step; returns the milliseconds spent in the island solve.
    double step() {
        update_contacts();
        island_list[0].assign(dynamic.begin(), dynamic.end());
        islands.set_islands(bodies, island_list);
        for (const RigidBodyHandle h : dynamic) {
            RigidBody& b = bodies.index_mut_internal(h);
            b.update_world_mass_properties();
            b.forces.compute_effective_force_and_torque({0.0f, -9.81f}, b.mass_props.effective_mass());
        }
        manifolds.clear();
        manifold_indices.clear();
        for (Pair& pair : pairs) {
            for (ContactManifold& m : pair.manifolds) {
                if (m.data.solver_contacts.empty()) continue;
                manifold_indices.push_back(manifolds.size());
                manifolds.push_back(&m);
            }
        }
        joints.select_active_interactions(islands, bodies, island_joints);

        const auto start = Clock::now();
        {
            const auto ftz = FlushToZeroDenormalsAreZeroFlags::flush_denormal_to_zero();
            solver.init_and_solve(0, params, islands, bodies, manifolds, manifold_indices,
                                  joints.joint_graph_mut().graph.raw_edges_mut(), island_joints[0], multibodies);
        }
        const double ms = ms_since(start);

        for (const RigidBodyHandle h : dynamic) {
            RigidBody& b = bodies.index_mut_internal(h);
            b.pos.position = b.pos.next_position;
            b.colliders.update_positions(colliders, moved, b.pos.position);
        }
        moved.clear();
        return ms;
    }

    std::uint64_t pose_hash() const {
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
    w.find_pairs(0.1f);
}

void pyramid_20(World& w) { pyramid(w, 20); }
void pyramid_100(World& w) { pyramid(w, 100); }

void joint_grid(World& w) {
    constexpr int N = 100;
    std::vector<RigidBodyHandle> ids(N * N);
    for (int row = 0; row < N; ++row) {
        for (int col = 0; col < N; ++col) {
            ids[row * N + col] =
                w.add({Real(col) - 0.5f * (N - 1), 100.0f - Real(row)}, ColliderBuilder::ball(0.4f), row == 0, false);
        }
    }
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
        World w;
        scene.build(w);
        for (int i = 0; i < WARM_UP; ++i) w.step();
        const int n = steps ? *steps : scene.steps;
        std::vector<double> times;
        std::uint64_t allocated = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t before = allocations.load();
            times.push_back(w.step());
            allocated += allocations.load() - before;
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("%-12s bodies %5zu  contacts %5zu  joints %5zu  solve %8.3f ms  %6.3f us/body  allocs/step %.1f\n",
                    scene.name, w.dynamic.size(), w.manifolds.size(), w.joints.len(), median,
                    1000.0 * median / static_cast<double>(w.dynamic.size()), double(allocated) / n);
        if (check) std::printf("%-12s pose hash %016llx\n", scene.name, static_cast<unsigned long long>(w.pose_hash()));
    }
    return 0;
}
