// Measures the behaviour that README.md and korvath2d.h describe with numbers, and prints what
// it finds: the bounces of restitution 1, the depth a resting body sits at, where extreme masses
// and impulses give poses that are not finite, how fast chains of small links spin, and what the
// engine layers take as given. No timing: every figure is a pose or a velocity, the same on every
// run and build.
//
//   ./build/bench/kvfigures [bounce|drops|resting|extremes|chain|engine]...   (all by default)
//
// Everything runs through the twelve C functions of the library it is linked to, except `chain`,
// which reads the links' spin from the engine (the poses alone cannot tell a turn of more than
// half a revolution a step), and `engine`, which is about the engine layers themselves.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "bench/engine_calls.hpp"
#include "dravik2d/src/dynamics/ccd/ccd_solver.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "dravik2d/src/pipeline/event_handler.hpp"
#include "dravik2d/src/pipeline/physics_hooks.hpp"
#include "dravik2d/src/pipeline/physics_pipeline.hpp"
#include "korvath2d.h"

namespace {

constexpr double G = -9.81;
constexpr std::uint32_t BOX = 0;
constexpr std::uint32_t DISC = 1;
constexpr double RADIUS = 0.5;

struct World {
    KvWorld* w;
    explicit World(double dt = 1.0 / 60, double gy = G) : w(kv_create(0.0, gy, dt)) {}
    ~World() { kv_free(w); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    const double* pose(std::int32_t id) const { return kv_poses(w) + 3 * id; }
    bool finite(std::int32_t id) const {
        const double* p = pose(id);
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    }
};

// A fixed slab of the given restitution whose top face is y = 0.
void ground(const World& w, double restitution = 0.0) {
    kv_body(w.w, BOX, 0.0, -0.5, 50.0, 0.5, 0.0, 0.5, restitution);
}

// A disc of radius 0.5 and restitution 1 dropped with its centre at `drop` onto a ground of
// restitution 1: the centre's highest point after each bounce, and the gap between the disc and
// the ground at the start of the step that found each bounce's contact (within 2 mm, the
// distance at which contacts are found, or below the surface).
struct Bounces {
    std::vector<double> apex;
    std::vector<double> contact_gap;
};

Bounces bounce(double dt, double drop, int count) {
    World w(dt);
    ground(w, 1.0);
    const std::int32_t disc = kv_body(w.w, DISC, 0.0, drop, RADIUS, RADIUS, 1.0, 0.5, 1.0);
    Bounces out;
    double before = drop, last = drop;
    bool found = false;  // the falling disc's contact step of this bounce is known
    const int limit = static_cast<int>(4.0 / dt) * count;
    for (int s = 0; s < limit && static_cast<int>(out.apex.size()) < count; ++s) {
        const double gap = last - RADIUS;
        if (!found && last < before && gap < 0.002) {
            out.contact_gap.push_back(gap);
            found = true;
        }
        kv_step(w.w);
        const double y = w.pose(disc)[1];
        if (last > before && last >= y) {
            out.apex.push_back(last);
            found = false;
        }
        before = last;
        last = y;
    }
    return out;
}

// Heights above the ground: of the disc's lowest point.
double height(double centre) { return centre - RADIUS; }

void bounce_figures() {
    std::printf("== bounce: a disc of radius 0.5 m and restitution 1 dropped from 5 m (its centre) onto a ground "
                "of restitution 1\n");
    const Bounces coarse = bounce(1.0 / 60, 5.0, 21);
    std::printf("dt 1/60: centre's apex after bounce 1 %.4f m (%+.2f %% of the height above the ground), "
                "after bounce 20 %.4f m, after bounce 21 %.4f m\n",
                coarse.apex[0], 100 * (height(coarse.apex[0]) / height(5.0) - 1), coarse.apex[19], coarse.apex[20]);
    const Bounces fine = bounce(1.0 / 240, 5.0, 20);
    std::printf("dt 1/240, gain of each bounce in %% of the height above the ground before it:\n ");
    double previous = 5.0, lowest = 1e9, highest = -1e9, sum = 0.0;
    int losses = 0;
    for (double apex : fine.apex) {
        const double gain = 100 * (height(apex) / height(previous) - 1);
        std::printf(" %+.2f", gain);
        sum += gain;
        losses += gain < 0;
        if (gain >= 0) lowest = std::min(lowest, gain);
        highest = std::max(highest, gain);
        previous = apex;
    }
    std::printf("\n  %zu bounces: %d losses, gains %+.2f to %+.2f %%, mean of all %+.2f %%; apex after bounce 20 "
                "%.4f m\n",
                fine.apex.size(), losses, lowest, highest, sum / fine.apex.size(), fine.apex.back());
}

void drop_figures() {
    std::printf("== drops: the first bounce of the same disc at dt 1/240 from 501 drop heights, 5.000 to 5.050 m\n");
    double worst = 1e9, worst_drop = 0.0, worst_gap = 0.0, best = 0.0;
    int below_95 = 0, below_75 = 0;
    for (int i = 0; i <= 500; ++i) {
        const double drop = 5.0 + 0.0001 * i;
        const Bounces b = bounce(1.0 / 240, drop, 1);
        const double kept = height(b.apex[0]) / height(drop);
        below_95 += kept < 0.95;
        below_75 += kept < 0.75;
        best = std::max(best, kept);
        if (kept < worst) {
            worst = kept;
            worst_drop = drop;
            worst_gap = b.contact_gap[0];
        }
    }
    std::printf("share of its height a first bounce keeps: %.3f at worst (drop %.4f m, contact step starting "
                "%.2f mm short of the ground), %.3f at best; %d of 501 keep less than 0.95, %d less than 0.75\n",
                worst, worst_drop, 1e3 * worst_gap, best, below_95, below_75);
}

void resting_figures() {
    std::printf("== resting: bodies left 300 steps (dt 1/60) on the ground; depth = how far they sit in it\n");
    for (const double mass : {1.0, 100.0}) {
        for (const std::uint32_t kind : {BOX, DISC}) {
            World w;
            ground(w);
            const std::int32_t body = kv_body(w.w, kind, 0.0, 0.5, 0.5, 0.5, mass, 0.5, 0.0);
            for (int s = 0; s < 300; ++s) kv_step(w.w);
            const double y = w.pose(body)[1];
            std::printf("%s of half-height 0.5 m, %5.0f kg: y %.5f, depth %.2f mm\n", kind == BOX ? "box " : "disc",
                        mass, y, 1e3 * (0.5 - y));
        }
    }
}

// Steps until a pose is not finite, at most `limit`; `limit` when all stayed finite.
int steps_while_finite(const World& w, std::int32_t body, int limit) {
    int steps = 0;
    for (; steps < limit && w.finite(body); ++steps) kv_step(w.w);
    return w.finite(body) ? limit : steps;
}

void print_finite(int steps, int limit) {
    if (steps == limit) {
        std::printf("finite for %d steps\n", limit);
    } else {
        std::printf("NOT finite after %d step(s)\n", steps);
    }
}

void extreme_figures() {
    std::printf("== extremes: when poses stop being finite; a 1 m box (moment of inertia mass / 6), dt 1/60\n");
    // Gravity pulls with gravity times mass, except where the mass's inverse is at most 1e-20.
    struct Weight {
        double mass, gravity;
    };
    for (const Weight c : {Weight{1e38, -9.81}, Weight{1e20, -1e30}, Weight{1e19, -3e19}, Weight{1e19, -1e20},
                           Weight{1.0, -1e38}}) {
        World w(1.0 / 60, c.gravity);
        const std::int32_t box = kv_body(w.w, BOX, 0.0, 10.0, 0.5, 0.5, c.mass, 0.5, 0.0);
        std::printf("mass %g kg, gravity %g m/s^2 (weight %g N): ", c.mass, c.gravity, -c.mass * c.gravity);
        const int steps = steps_while_finite(w, box, 600);
        if (steps == 600) std::printf("y %g after 600 steps, ", w.pose(box)[1]);
        print_finite(steps, 600);
    }
    // An impulse moves a body by impulse / mass and spins it by its moment about the centre over the
    // moment of inertia, at once.
    struct Push {
        double mass, impulse, lever;
    };
    for (const Push c : {Push{1.0, 1e28, 5e9}, Push{1.0, 1.2e28, 5e9}, Push{3e-36, 1.0, 0.5}, Push{3e-36, 100.0, 0.5},
                         Push{3e-36, 1000.0, 0.5}, Push{3e-36, 1000.0, 0.0}, Push{3e-36, 1e4, 0.0}}) {
        World w(1.0 / 60, 0.0);
        const std::int32_t box = kv_body(w.w, BOX, 0.0, 0.0, 0.5, 0.5, c.mass, 0.5, 0.0);
        const bool taken = kv_impulse(w.w, box, c.impulse, 0.0, 0.0, c.lever);
        std::printf("mass %g kg, impulse %g N s at %g m from the centre (moment %g N m s, speed %g m/s, spin %g "
                    "rad/s): %s, ",
                    c.mass, c.impulse, c.lever, c.impulse * c.lever, c.impulse / c.mass,
                    6 * c.impulse * c.lever / c.mass, taken ? "taken" : "refused");
        print_finite(steps_while_finite(w, box, 600), 600);
    }
    World empty;
    std::printf("kv_poses of a world with no body: %s\n", kv_poses(empty.w) == nullptr ? "NULL" : "not NULL");
}

using namespace dravik2d;

// A world of the engine layers, stepped with the built-in settings as kv_step steps.
struct EngineWorld {
    RigidBodySet bodies;
    ColliderSet colliders;
    ImpulseJointSet joints;
    MultibodyJointSet multibodies;
    PhysicsPipeline pipeline;
    IslandManager islands;
    BroadPhaseMultiSap broad_phase;
    NarrowPhase narrow_phase;
    CCDSolver ccd;
    StepParameters parameters;
    DefaultPhysicsHooks hooks;
    DefaultEventHandler events;
    korvath2d::bench::EngineCalls calls{bodies, colliders, joints, {}};

    void step() {
        pipeline.step({0.0f, Real(G)}, parameters, islands, broad_phase, narrow_phase, bodies, colliders, joints,
                      multibodies, ccd, nullptr, hooks, events);
    }
    const RigidBody& body(std::uint32_t id) const { return *bodies.get(calls.handles[id]); }
};

// Links pinned end to end to a fixed anchor and released level, as in the tests of chains: the
// fastest spin of any link over ten seconds.
double fastest_spin(int links, double length, double thickness, double mass, double dt) {
    EngineWorld w;
    w.parameters.timestep = Real(dt);
    const double hx = length / 2;
    const std::uint32_t anchor = w.calls.body(BOX, 0.0, 30.0, 0.1, 0.1, 0.0, 0.5, 0.0);
    std::vector<std::uint32_t> chain;
    for (int i = 0; i < links; ++i) {
        chain.push_back(w.calls.body(BOX, hx + length * i, 30.0, hx, thickness / 2, mass, 0.5, 0.0));
    }
    w.calls.pin(anchor, chain[0], 0.0, 0.0, -hx, 0.0);
    for (int i = 1; i < links; ++i) w.calls.pin(chain[i - 1], chain[i], hx, 0.0, -hx, 0.0);
    double fastest = 0.0;
    for (int s = 0; s < static_cast<int>(10.0 / dt); ++s) {
        w.step();
        for (const std::uint32_t link : chain) {
            fastest = std::max(fastest, double(std::fabs(w.body(link).velocity.angvel)));
        }
    }
    return fastest;
}

void chain_figures() {
    std::printf("== chain: 40 links pinned end to end to a fixed anchor, released level; the fastest spin of any "
                "link in 10 s, for link masses 0.01, 0.1 and 1 kg\n");
    for (const double dt : {1.0 / 60, 1.0 / 240}) {
        for (const double length : {0.05, 0.1, 0.2, 1.0}) {
            for (const double thickness : {length / 5, length / 2}) {
                std::printf("dt 1/%.0f, links %.2f x %.3f m:", 1 / dt, length, thickness);
                for (const double mass : {0.01, 0.1, 1.0}) {
                    std::printf(" %6.1f", fastest_spin(40, length, thickness, mass, dt));
                }
                std::printf(" rad/s\n");
            }
        }
    }
}

void engine_figures() {
    std::printf("== engine: what the C++ layers take as given (the C functions refuse both)\n");
    {
        EngineWorld w;
        w.calls.body(BOX, 0.0, -0.5, 50.0, 0.5, 0.0, 0.5, 0.0);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const std::uint32_t box = w.calls.body(BOX, 0.0, 2.0, 0.5, 0.5, nan, 0.5, 0.0);
        for (int s = 0; s < 60; ++s) w.step();
        const Vec2 at = w.body(box).pos.position.translation;
        std::printf("a box whose collider builder has mass NaN, after 60 steps: (%g, %g)\n", at.x, at.y);
    }
    {
        EngineWorld w;
        w.parameters.timestep = -1.0f / 60.0f;
        w.calls.body(BOX, 0.0, -0.5, 50.0, 0.5, 0.0, 0.5, 0.0);
        const std::uint32_t box = w.calls.body(BOX, 0.0, 2.0, 0.5, 0.5, 1.0, 0.5, 0.0);
        std::printf("a box dropped from y 2 on a ground whose top is y 0, StepParameters::timestep -1/60:");
        for (int s = 1; s <= 120; ++s) {
            w.step();
            if (s % 30 == 0) std::printf(" y %.2f after %d steps;", w.body(box).pos.position.translation.y, s);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    struct Section {
        const char* name;
        void (*run)();
    };
    const Section sections[] = {{"bounce", bounce_figures},   {"drops", drop_figures},   {"resting", resting_figures},
                                {"extremes", extreme_figures}, {"chain", chain_figures}, {"engine", engine_figures}};
    const char* usage = "usage: kvfigures [bounce|drops|resting|extremes|chain|engine]...   (all by default)\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::none_of(std::begin(sections), std::end(sections),
                         [&](const Section& s) { return std::strcmp(s.name, argv[i]) == 0; })) {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    for (const Section& s : sections) {
        const bool wanted =
            argc == 1 || std::any_of(argv + 1, argv + argc, [&](const char* a) { return std::strcmp(a, s.name) == 0; });
        if (wanted) s.run();
    }
    return 0;
}
