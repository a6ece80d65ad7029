/*
 * Wraps one world of the C interface for a test. The constructor creates it through kv() and the
 * destructor frees it, so the world lives exactly as long as its scope. Boxes and discs are added
 * through kv().body, step advances it, and pose reads a body's three doubles from the poses array.
 */
#pragma once

// A world of the C interface tests, driven only through the twelve functions.

#include <cstdint>

#include "korvath2d/tests/kv_api.hpp"

namespace korvath2d::host {

inline constexpr double DT = 1.0 / 60.0;
inline constexpr std::uint32_t BOX = 0;
inline constexpr std::uint32_t DISC = 1;

struct Pose {
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
};

// Freed at the end of its scope.
class TestWorld {
public:
    explicit TestWorld(double gx = 0.0, double gy = -9.81, double dt = DT) : world_(kv().create(gx, gy, dt)) {}
    ~TestWorld() { kv().free(world_); }
    // Copying is deleted because two copies would both free the same world.
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    // Lets a TestWorld be passed straight to the kv() functions that take a KvWorld pointer.
    operator KvWorld*() const { return world_; }

    std::int32_t box(double x, double y, double hx, double hy, double mass, double friction = 0.5,
                     double restitution = 0.0) const {
        return kv().body(world_, BOX, x, y, hx, hy, mass, friction, restitution);
    }
    std::int32_t disc(double x, double y, double radius, double mass, double friction = 0.5,
                      double restitution = 0.0) const {
        return kv().body(world_, DISC, x, y, radius, radius, mass, friction, restitution);
    }
    // A fixed slab whose top face is y = 0.
    std::int32_t ground(double friction = 0.5, double restitution = 0.0) const {
        return box(0.0, -0.5, 50.0, 0.5, 0.0, friction, restitution);
    }

    void step(int steps = 1) const {
        for (int i = 0; i < steps; ++i) kv().step(world_);
    }
    Pose pose(std::int32_t id) const {
        // Poses are stored as x, y, angle per id, so id 2 reads entries 6, 7 and 8. The id must be
        // one this world returned.
        const double* p = kv().poses(world_) + 3 * id;
        return {p[0], p[1], p[2]};
    }

private:
    KvWorld* world_;
};

}  // namespace korvath2d::host
