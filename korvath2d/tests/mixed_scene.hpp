#pragma once

// One scene that reaches every part of the step through the twelve functions: boxes stacked and
// tumbling, bouncing discs, a pinned chain, a fast disc against a thin wall, damping, a fixed box
// released, a body removed and a joint detached on the way. Its poses after a run are compared
// bit for bit between runs and between the Linux and the Windows builds.

#include <cstdint>
#include <vector>

#include "korvath2d/tests/kv_api.hpp"
#include "korvath2d/tests/test_world.hpp"

namespace korvath2d::host {

// The poses after `steps` steps, three per body id.
inline std::vector<double> run_mixed_scene(const KvApi& kv, int steps) {
    KvWorld* w = kv.create(0.0, -9.81, DT);
    std::uint32_t bodies = 0;
    auto body = [&](std::uint32_t kind, double x, double y, double a, double b, double mass, double friction,
                    double restitution) {
        kv.body(w, kind, x, y, a, b, mass, friction, restitution);
        return bodies++;
    };

    body(BOX, 0.0, -0.5, 40.0, 0.5, 0.0, 0.6, 0.0);     // ground, top at y = 0
    body(BOX, 20.0, 3.0, 0.05, 3.0, 0.0, 0.6, 0.0);     // thin wall
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < 8 - row; ++i) body(BOX, -10.0 + i - 0.5 * (7 - row), 0.5 + row, 0.5, 0.5, 1.0, 0.6, 0.0);
    }
    for (int i = 0; i < 30; ++i) {
        const std::uint32_t disc = body(DISC, -14.0 + 0.9 * i, 12.0 + 0.37 * (i % 7), 0.3 + 0.01 * (i % 5), 1.0,
                                        0.5 + 0.1 * (i % 3), 0.2, 0.1 * (i % 4));
        if (i % 5 == 0) kv.damping(w, disc, 0.5);
    }
    // A chain of eight links hanging from a fixed anchor, pulled sideways.
    std::uint32_t previous = body(DISC, 6.0, 14.0, 0.2, 0.2, 0.0, 0.5, 0.0);
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t link = body(BOX, 6.5 + i, 14.0, 0.5, 0.1, 0.5, 0.5, 0.0);
        kv.pin(w, previous, link, i == 0 ? 0.0 : 0.5, 0.0, -0.5, 0.0);
        previous = link;
    }
    const std::uint32_t fast = body(DISC, 5.0, 1.0, 0.1, 0.1, 0.2, 0.3, 0.0);
    kv.velocity(w, fast, 300.0, 0.0);
    const std::uint32_t spinner = body(BOX, -20.0, 5.0, 1.0, 0.25, 2.0, 0.4, 0.0);
    kv.impulse(w, spinner, 1.0, 3.0, -19.0, 5.2);
    const std::uint32_t held = body(BOX, 0.0, 10.0, 0.7, 0.7, 0.0, 0.5, 0.5);
    const std::uint32_t conveyor = body(BOX, -30.0, 0.1, 2.0, 0.1, 0.0, 0.8, 0.0);

    for (int s = 0; s < steps; ++s) {
        if (s == 60) kv.release(w, held, 3.0);
        if (s == 90) kv.velocity(w, conveyor, 1.5, 0.0);
        if (s == 200) kv.remove(w, 12);   // a box of the pyramid
        if (s == 300) kv.detach(w, 4);    // the chain parts
        kv.step(w);
    }
    std::vector<double> poses(kv.poses(w), kv.poses(w) + 3 * bodies);
    kv.free(w);
    return poses;
}

}  // namespace korvath2d::host
