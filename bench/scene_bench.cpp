// Runs the scenes of kvbench on the engine directly, without the C interface, each body made
// as `kv_body` makes it, and prints per scene the median time of a whole step and the mean time
// of its stages (from the step's own counters), with the worst step and the heap allocations per
// measured step. A scene measured asleep is first stepped until no body is awake. It is meant to
// be profiled:
//
//   taskset -c 3 ./build/bench/scene_bench [--scene NAME] [--steps N] [--check] [--trace]
//   perf record -g ./build/bench/scene_bench --scene pyramid_100 && perf report
//
// --check prints a hash of every pose's bits after the run, to pin results. --trace prints every
// step's time, page faults, heap allocations (a spike that faults is a buffer regrowing) and stages.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/counting_allocator.hpp"
#include "bench/engine_calls.hpp"
#include "bench/kv_scenes.hpp"
#include "dravik2d/src/dynamics/ccd/ccd_solver.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "dravik2d/src/pipeline/event_handler.hpp"
#include "dravik2d/src/pipeline/physics_hooks.hpp"
#include "dravik2d/src/pipeline/physics_pipeline.hpp"

namespace {

using namespace dravik2d;
using korvath2d::bench::all_scenes;
using korvath2d::bench::median;
using korvath2d::bench::WARM_UP;
using vistel2d::bench::Clock;
using vistel2d::bench::ms_since;

constexpr std::uint32_t SETTLE_LIMIT = 6000;

std::int64_t page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// One world, built by the scenes through the calls they make on the C interface's worlds.
class EngineRun {
public:
    EngineRun(Vec2 gravity, Real dt, bool trace) : gravity_(gravity), trace_(trace) { params_.timestep = dt; }

    std::uint32_t body(std::uint32_t kind, double x, double y, double a, double b, double mass, double friction,
                       double restitution) {
        return calls_.body(kind, x, y, a, b, mass, friction, restitution);
    }
    std::uint32_t pin(std::uint32_t a, std::uint32_t b, double ax, double ay, double bx, double by) {
        return calls_.pin(a, b, ax, ay, bx, by);
    }
    void velocity(std::uint32_t id, double vx, double vy) { calls_.velocity(id, vx, vy); }

    void step(bool measured) {
        const std::uint64_t allocations = vistel2d::bench::allocation_count.load();
        const std::int64_t faults = trace_ ? page_faults() : 0;
        const auto start = Clock::now();
        pipeline_.step(gravity_, params_, islands_, broad_phase_, narrow_phase_, bodies_, colliders_, joints_,
                       multibodies_, ccd_, nullptr, hooks_, events_);
        const double ms = ms_since(start);
        const Counters& c = pipeline_.perf_counters;
        if (trace_) {
            std::printf("  step %5u %9.3f ms %6lld faults %6llu allocs | %7.3f %7.3f %7.3f %7.3f\n", steps_, ms,
                        static_cast<long long>(page_faults() - faults),
                        static_cast<unsigned long long>(vistel2d::bench::allocation_count.load() - allocations),
                        1e3 * c.stages.collision_detection_time.time, 1e3 * c.stages.island_construction_time.time,
                        1e3 * c.stages.solver_time.time, 1e3 * c.stages.ccd_time.time);
        }
        ++steps_;
        if (!measured) return;
        step_ms_.push_back(ms);
        allocations_ += vistel2d::bench::allocation_count.load() - allocations;
        stage_ms_[0] += 1e3 * c.stages.collision_detection_time.time;
        stage_ms_[1] += 1e3 * c.stages.island_construction_time.time;
        stage_ms_[2] += 1e3 * c.stages.solver_time.time;
        stage_ms_[3] += 1e3 * c.stages.ccd_time.time;
        stage_ms_[4] += 1e3 * c.stages.user_changes_time.time;
    }

    std::size_t bodies() const { return calls_.handles.size(); }
    std::size_t joints() const { return joints_.len(); }
    std::size_t awake() const { return islands_.active_dynamic_bodies().size(); }
    const std::vector<double>& step_ms() const { return step_ms_; }
    const double* stage_ms() const { return stage_ms_; }
    std::uint64_t allocations() const { return allocations_; }

    std::uint64_t pose_hash() const {
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const RigidBodyHandle handle : calls_.handles) {
            const RigidBody* body = bodies_.get(handle);
            if (body == nullptr) continue;
            const Iso2& p = body->pos.position;
            for (const Real v : {p.translation.x, p.translation.y, p.rotation.c, p.rotation.s}) {
                hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 0x100000001b3ull;
            }
        }
        return hash;
    }

private:
    PhysicsPipeline pipeline_;
    IslandManager islands_;
    BroadPhaseMultiSap broad_phase_;
    NarrowPhase narrow_phase_;
    RigidBodySet bodies_;
    ColliderSet colliders_;
    ImpulseJointSet joints_;
    MultibodyJointSet multibodies_;
    CCDSolver ccd_;
    StepParameters params_;
    Vec2 gravity_;
    bool trace_ = false;
    std::uint32_t steps_ = 0;
    DefaultPhysicsHooks hooks_;
    DefaultEventHandler events_;
    korvath2d::bench::EngineCalls calls_{bodies_, colliders_, joints_, {}};
    std::vector<double> step_ms_;
    // Collision detection, islands, solver, continuous collision detection, user changes.
    double stage_ms_[5] = {};
    std::uint64_t allocations_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> only;
    std::optional<std::uint32_t> steps;
    bool check = false;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
            steps = std::uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
        } else {
            std::fprintf(stderr, "usage: scene_bench [--scene NAME] [--steps N] [--check] [--trace]\n");
            return 2;
        }
    }
    std::printf("dt 1/60, gravity (0, -9.81). ms/step: median of the measured steps after %u warm-up steps; "
                "stages: mean ms per measured step.\n\n",
                WARM_UP);
    std::printf("%-14s %6s %6s %6s %6s %9s %9s | %7s %7s %7s %7s %7s | %8s\n", "scene", "bodies", "joints", "awake",
                "steps", "ms/step", "worst ms", "coll", "island", "solver", "ccd", "user", "allocs");
    for (const auto& scene : all_scenes<EngineRun>()) {
        if (only && *only != scene.name) continue;
        EngineRun run({Real(korvath2d::bench::GRAVITY_X), Real(korvath2d::bench::GRAVITY_Y)},
                      Real(korvath2d::bench::TIME_STEP), trace);
        scene.build(run);
        // A scene measured asleep: stepped until no dynamic body is awake (none is before the first step).
        for (std::uint32_t s = 0; scene.asleep && s < SETTLE_LIMIT && (s == 0 || run.awake() > 0); ++s) {
            run.step(false);
        }
        const std::uint32_t n = steps ? *steps : scene.steps;
        for (std::uint32_t s = 0; s < WARM_UP + n; ++s) run.step(s >= WARM_UP);
        const double* stage = run.stage_ms();
        const std::vector<double>& ms = run.step_ms();
        const double worst = ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end());
        std::printf("%-14s %6zu %6zu %6zu %6u %9.3f %9.3f | %7.3f %7.3f %7.3f %7.3f %7.3f | %8.1f\n", scene.name,
                    run.bodies(), run.joints(), run.awake(), n, median(ms), worst, stage[0] / n, stage[1] / n,
                    stage[2] / n, stage[3] / n, stage[4] / n, double(run.allocations()) / n);
        if (check) std::printf("%-14s pose hash %016llx\n", scene.name, (unsigned long long)run.pose_hash());
    }
    return 0;
}
