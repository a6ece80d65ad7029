#pragma once

// The scenes of kvbench, built through the C functions only. Unit boxes (half-extent 0.5) at
// unit spacing, mass 1, friction 0.6, restitution 0; grounds and walls are fixed (mass 0).
// A scene builds on any world with the calls of `KvRun` it uses (`body`, `pin`, `velocity`), so
// that the same scenes also run on the engine directly, and the tests that pin their poses build
// them here too (in smaller forms: the sizes below default to kvbench's). Hence nothing here but
// the standard library.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Discs of radius 0.5 in staggered rows 1.25 apart drop into an open box.
struct RainSize {
    int rows = 100;
    int columns = 40;
    double inner_half_width = 30.0;  // of the box, between its walls
    double wall_half_height = 40.0;
    double first_x = -24.5;  // the first disc of the lowest row
    double first_y = 5.0;
};

// 4 000 discs in 100 rows of 40 into a box 60 wide.
template <class Run>
inline void rain(Run& w, const RainSize& size) {
    ground(w, size.inner_half_width + 1.0);
    const double wall_x = size.inner_half_width + 0.5;
    box(w, -wall_x, size.wall_half_height, 0.5, size.wall_half_height, 0.0);
    box(w, wall_x, size.wall_half_height, 0.5, size.wall_half_height, 0.0);
    constexpr double SPACING = 1.25;
    for (int row = 0; row < size.rows; ++row) {
        double shift = (row % 2) * 0.5 * SPACING;
        for (int col = 0; col < size.columns; ++col) {
            disc(w, size.first_x + shift + col * SPACING, size.first_y + row * SPACING, 0.5, 1.0);
        }
    }
}
template <class Run>
inline void rain(Run& w) { rain(w, RainSize{}); }

// A hanging net of n x n discs one unit apart, each pinned to its right and lower neighbour at
// the midpoint, the top row fixed.
struct JointGridSize {
    int n = 100;
    double top = 100.0;  // the height of the top row
};

template <class Run>
inline void joint_grid(Run& w, const JointGridSize& size) {
    const int n = size.n;
    std::vector<std::uint32_t> ids(std::size_t(n) * std::size_t(n));
    for (int row = 0; row < n; ++row) {
        for (int col = 0; col < n; ++col) {
            ids[row * n + col] = disc(w, col - 0.5 * (n - 1), size.top - row, 0.4, row == 0 ? 0.0 : 1.0);
        }
    }
    for (int row = 0; row < n; ++row) {
        for (int col = 0; col < n; ++col) {
            std::uint32_t id = ids[row * n + col];
            if (col + 1 < n) w.pin(id, ids[row * n + col + 1], 0.5, 0.0, -0.5, 0.0);
            if (row + 1 < n) w.pin(id, ids[(row + 1) * n + col], 0.0, -0.5, 0.0, 0.5);
        }
    }
}
template <class Run>
inline void joint_grid(Run& w) { joint_grid(w, JointGridSize{}); }

// Pyramids side by side on one ground, centred on x = 0.
struct ManyPyramidsSize {
    int count = 100;
    int base = 10;
    double stride = 11.0;  // between the pyramids' centres
    double ground_half_width = 560.0;
};

// 100 pyramids of base 10, one unit apart.
template <class Run>
inline void many_pyramids(Run& w, const ManyPyramidsSize& size) {
    ground(w, size.ground_half_width);
    for (int k = 0; k < size.count; ++k) pyramid(w, size.base, (k - 0.5 * (size.count - 1)) * size.stride);
}
template <class Run>
inline void many_pyramids(Run& w) { many_pyramids(w, ManyPyramidsSize{}); }

// A square box of mass 1 000 at 50 m/s into a resting square block of unit boxes.
struct SmashSize {
    double ground_half_width = 500.0;  // wide enough to catch what flies off the block
    int block = 30;                    // boxes along each side
    double ram_x = -15.0;
    double ram_y = 8.0;
    double ram_half = 2.0;
};

// A 4 x 4 box into a block of 30 x 30.
template <class Run>
inline void smash(Run& w, const SmashSize& size) {
    ground(w, size.ground_half_width);
    for (int row = 0; row < size.block; ++row) {
        for (int col = 0; col < size.block; ++col) box(w, 0.5 + col, 0.5 + row, 0.5, 0.5, 1.0);
    }
    std::uint32_t ram = box(w, size.ram_x, size.ram_y, size.ram_half, size.ram_half, 1000.0);
    w.velocity(ram, 50.0, 0.0);
}
template <class Run>
inline void smash(Run& w) { smash(w, SmashSize{}); }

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

template <class Run>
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
