#pragma once

// The scenes of kvbench, built through the C functions only. Unit boxes (half-extent 0.5) at
// unit spacing, mass 1, friction 0.6, restitution 0; grounds and walls are fixed (mass 0).
// A scene builds on any world with the calls of `KvRun` it uses (`body`, `pin`, `velocity`), so
// that the same scenes also run on the engine directly.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/kv_run.hpp"

namespace korvath2d::bench {

constexpr double GRAVITY_X = 0.0;
constexpr double GRAVITY_Y = -9.81;
constexpr double TIME_STEP = 1.0 / 60.0;
// Steps before timing starts: first contacts, first pairs.
constexpr std::uint32_t WARM_UP = 10;

// The median of step times (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

template <class Run>
struct SceneOf {
    const char* name;
    std::uint32_t steps;  // measured steps, after the warm-up
    void (*build)(Run&);
    // Stepped until every body rests before the warm-up: the step of a sleeping world is measured.
    bool asleep = false;
};
using Scene = SceneOf<KvRun>;

namespace scenes {

constexpr std::uint32_t BOX = 0;
constexpr std::uint32_t DISC = 1;
constexpr double FRICTION = 0.6;

template <class Run>
inline std::uint32_t box(Run& w, double x, double y, double hx, double hy, double mass) {
    return w.body(BOX, x, y, hx, hy, mass, FRICTION, 0.0);
}

template <class Run>
inline std::uint32_t disc(Run& w, double x, double y, double radius, double mass) {
    return w.body(DISC, x, y, radius, radius, mass, FRICTION, 0.0);
}

// A fixed slab whose top face is y = 0.
template <class Run>
inline void ground(Run& w, double half_width) { box(w, 0.0, -0.5, half_width, 0.5, 0.0); }

// Rows of base, base - 1, ... 1 unit boxes centred on x = cx, resting on y = 0.
template <class Run>
inline void pyramid(Run& w, int base, double cx) {
    for (int row = 0; row < base; ++row) {
        int count = base - row;
        for (int i = 0; i < count; ++i) box(w, cx + (i - 0.5 * (count - 1)), 0.5 + row, 0.5, 0.5, 1.0);
    }
}

template <class Run>
inline void pyramid_20(Run& w) {
    ground(w, 40.0);
    pyramid(w, 20, 0.0);
}

template <class Run>
inline void pyramid_100(Run& w) {
    ground(w, 120.0);
    pyramid(w, 100, 0.0);
}

// 4 000 discs of radius 0.5 in 100 staggered rows of 40 drop into an open box 60 wide.
template <class Run>
inline void rain(Run& w) {
    ground(w, 31.0);
    box(w, -30.5, 40.0, 0.5, 40.0, 0.0);
    box(w, 30.5, 40.0, 0.5, 40.0, 0.0);
    constexpr double SPACING = 1.25;
    for (int row = 0; row < 100; ++row) {
        double shift = (row % 2) * 0.5 * SPACING;
        for (int col = 0; col < 40; ++col) disc(w, -24.5 + shift + col * SPACING, 5.0 + row * SPACING, 0.5, 1.0);
    }
}

// A hanging net: 100 x 100 discs, each pinned to its right and lower neighbour at the midpoint,
// the top row fixed.
template <class Run>
inline void joint_grid(Run& w) {
    constexpr int N = 100;
    std::vector<std::uint32_t> ids(N * N);
    for (int row = 0; row < N; ++row) {
        for (int col = 0; col < N; ++col) {
            ids[row * N + col] = disc(w, col - 0.5 * (N - 1), 100.0 - row, 0.4, row == 0 ? 0.0 : 1.0);
        }
    }
    for (int row = 0; row < N; ++row) {
        for (int col = 0; col < N; ++col) {
            std::uint32_t id = ids[row * N + col];
            if (col + 1 < N) w.pin(id, ids[row * N + col + 1], 0.5, 0.0, -0.5, 0.0);
            if (row + 1 < N) w.pin(id, ids[(row + 1) * N + col], 0.0, -0.5, 0.0, 0.5);
        }
    }
}

// 100 pyramids of base 10, one unit apart, on one ground.
template <class Run>
inline void many_pyramids(Run& w) {
    constexpr int COUNT = 100;
    constexpr double STRIDE = 11.0;
    ground(w, 0.5 * COUNT * STRIDE + 10.0);
    for (int k = 0; k < COUNT; ++k) pyramid(w, 10, (k - 0.5 * (COUNT - 1)) * STRIDE);
}

// A 4 x 4 box of mass 1 000 at 50 m/s into a resting block of 30 x 30 unit boxes.
template <class Run>
inline void smash(Run& w) {
    ground(w, 500.0);  // wide enough to catch what flies off the block
    for (int row = 0; row < 30; ++row) {
        for (int col = 0; col < 30; ++col) box(w, 0.5 + col, 0.5 + row, 0.5, 0.5, 1.0);
    }
    std::uint32_t ram = box(w, -15.0, 8.0, 2.0, 2.0, 1000.0);
    w.velocity(ram, 50.0, 0.0);
}

// 50 000 unit boxes in 200 staggered rows of 250, 0.1 apart, settling into an open box.
template <class Run>
inline void pile_50k(Run& w) {
    constexpr int ROWS = 200;
    constexpr int COLUMNS = 250;
    constexpr double SPACING = 1.1;
    constexpr double HALF_WIDTH = 0.5 * COLUMNS * SPACING + 1.0;
    ground(w, HALF_WIDTH + 1.0);
    box(w, -HALF_WIDTH - 0.5, 0.5 * ROWS * SPACING, 0.5, 0.5 * ROWS * SPACING, 0.0);
    box(w, HALF_WIDTH + 0.5, 0.5 * ROWS * SPACING, 0.5, 0.5 * ROWS * SPACING, 0.0);
    for (int row = 0; row < ROWS; ++row) {
        double shift = (row % 2) * 0.5 * SPACING;
        for (int col = 0; col < COLUMNS; ++col) {
            box(w, -0.5 * (COLUMNS - 1) * SPACING - 0.25 * SPACING + shift + col * SPACING, 0.6 + row * SPACING, 0.5,
                0.5, 1.0);
        }
    }
}

// A pyramid of base 160 (12 880 boxes): measured once it sleeps.
template <class Run>
inline void sleeping_pyramid(Run& w) {
    ground(w, 200.0);
    pyramid(w, 160, 0.0);
}

}  // namespace scenes

template <class Run = KvRun>
inline const std::vector<SceneOf<Run>>& all_scenes() {
    // Each scene but the last is measured while its bodies are awake: the pyramids come to rest, and
    // a resting island may fall asleep after a fraction of a second. The last one measures exactly
    // that: a world where every body sleeps.
    static const std::vector<SceneOf<Run>> list = {
        {"pyramid_20", 40, scenes::pyramid_20<Run>},
        {"pyramid_100", 120, scenes::pyramid_100<Run>},
        {"rain", 400, scenes::rain<Run>},
        {"joint_grid", 300, scenes::joint_grid<Run>},
        {"many_pyramids", 25, scenes::many_pyramids<Run>},
        {"smash", 300, scenes::smash<Run>},
        {"pile_50k", 300, scenes::pile_50k<Run>},
        {"sleeping_160", 300, scenes::sleeping_pyramid<Run>, true},
    };
    return list;
}

}  // namespace korvath2d::bench
