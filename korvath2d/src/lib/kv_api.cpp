// The twelve C functions: each hands its arguments to the world. A null world, which the host
// should never pass, gets the function's sentinel rather than a crash.

#include "korvath2d/include/korvath2d.h"
#include "korvath2d/src/lib/world.hpp"

namespace {

// The host's pointer is the world itself, cast back and forth.
korvath2d::World* world_of(KvWorld* world) { return reinterpret_cast<korvath2d::World*>(world); }

}  // namespace

extern "C" {

KvWorld* kv_create(double gx, double gy, double dt) {
    return reinterpret_cast<KvWorld*>(korvath2d::World::create(gx, gy, dt));
}

void kv_free(KvWorld* world) { delete world_of(world); }

int32_t kv_body(KvWorld* world, uint32_t kind, double x, double y, double a, double b, double mass, double friction,
                double restitution) {
    if (world == nullptr) return -1;
    return world_of(world)->add_body(kind, x, y, a, b, mass, friction, restitution);
}

int32_t kv_pin(KvWorld* world, uint32_t body_a, uint32_t body_b, double ax, double ay, double bx, double by) {
    if (world == nullptr) return -1;
    return world_of(world)->pin(body_a, body_b, ax, ay, bx, by);
}

bool kv_detach(KvWorld* world, uint32_t joint) { return world != nullptr && world_of(world)->detach(joint); }

bool kv_impulse(KvWorld* world, uint32_t body, double ix, double iy, double px, double py) {
    return world != nullptr && world_of(world)->impulse(body, ix, iy, px, py);
}

bool kv_velocity(KvWorld* world, uint32_t body, double vx, double vy) {
    return world != nullptr && world_of(world)->velocity(body, vx, vy);
}

bool kv_remove(KvWorld* world, uint32_t body) { return world != nullptr && world_of(world)->remove(body); }

bool kv_damping(KvWorld* world, uint32_t body, double damping) {
    return world != nullptr && world_of(world)->damping(body, damping);
}

bool kv_release(KvWorld* world, uint32_t body, double mass) {
    return world != nullptr && world_of(world)->release(body, mass);
}

void kv_step(KvWorld* world) {
    if (world != nullptr) world_of(world)->step();
}

const double* kv_poses(KvWorld* world) { return world == nullptr ? nullptr : world_of(world)->poses.data(); }

}  // extern "C"
