// The twelve kv_ functions on top of Box2D v3.1.1: the peer that kvbench measures ours against.
// Same signatures, argument checks, sentinels, ids and pose buffer as our library, so that one
// scene drives both; what each call does is Box2D's own, with its defaults, single-threaded:
// - kv_body: kind 0 a box of half-extents (a, b), kind 1 a disc of radius a; mass 0 a static
//   body, any other mass a dynamic one whose shape density is mass / area; friction and
//   restitution go to the shape (Box2D mixes them its own way).
// - kv_pin: a revolute joint at the two local anchors, the two bodies not colliding.
// - kv_step: one Box2D step of dt with 4 substeps; sleeping and continuous collision on.
// - kv_poses: x, y and atan2 of the rotation per body id, written from the step's move events,
//   so that a sleeping world costs nothing to read, as in ours.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "box2d/box2d.h"
#include "korvath2d/include/korvath2d.h"
#include "korvath2d/src/lib/host_numbers.hpp"

namespace {

using korvath2d::narrow;

// The solver substeps of one step, as our engine's four solver iterations.
constexpr int SUBSTEPS = 4;

struct PeerWorld {
    b2WorldId world;
    float dt;
    std::vector<b2BodyId> bodies;
    std::vector<b2JointId> joints;
    std::vector<double> poses;
    // Ids below it have had a pose written by a step.
    std::size_t posed = 0;
};

void write_pose(PeerWorld& w, std::size_t id, b2Transform pose) {
    w.poses[3 * id] = pose.p.x;
    w.poses[3 * id + 1] = pose.p.y;
    w.poses[3 * id + 2] = std::atan2(pose.q.s, pose.q.c);
}

PeerWorld* peer_of(KvWorld* world) { return reinterpret_cast<PeerWorld*>(world); }

// The body of a live id; null id otherwise.
b2BodyId live_body(const PeerWorld& w, std::uint32_t id) {
    if (id >= w.bodies.size() || !b2Body_IsValid(w.bodies[id])) return b2_nullBodyId;
    return w.bodies[id];
}

// The body's one shape.
b2ShapeId shape_of(b2BodyId body) {
    b2ShapeId shape = b2_nullShapeId;
    b2Body_GetShapes(body, &shape, 1);
    return shape;
}

// The density that gives the shape `mass`, by Box2D's own area of it.
float density_for(b2ShapeId shape, float mass) {
    float area = 0.0f;
    if (b2Shape_GetType(shape) == b2_circleShape) {
        const b2Circle circle = b2Shape_GetCircle(shape);
        area = b2ComputeCircleMass(&circle, 1.0f).mass;
    } else {
        const b2Polygon polygon = b2Shape_GetPolygon(shape);
        area = b2ComputePolygonMass(&polygon, 1.0f).mass;
    }
    return mass / area;
}

}  // namespace

extern "C" {

KvWorld* kv_create(double gx, double gy, double dt) {
    if (!korvath2d::world_arguments_accepted(gx, gy, dt)) return nullptr;
    b2WorldDef def = b2DefaultWorldDef();
    def.gravity = b2Vec2{narrow(gx), narrow(gy)};
    // No task system: every step runs on the calling thread, as ours does.
    def.workerCount = 1;
    const b2WorldId world = b2CreateWorld(&def);
    if (B2_IS_NULL(world)) return nullptr;  // Box2D's limit of worlds at once
    return reinterpret_cast<KvWorld*>(new PeerWorld{world, narrow(dt), {}, {}, {}});
}

void kv_free(KvWorld* world) {
    if (world == nullptr) return;
    b2DestroyWorld(peer_of(world)->world);
    delete peer_of(world);
}

int32_t kv_body(KvWorld* world, uint32_t kind, double x, double y, double a, double b, double mass, double friction,
                double restitution) {
    if (world == nullptr || !korvath2d::body_arguments_accepted(kind, x, y, a, b, mass, friction, restitution)) {
        return -1;
    }
    PeerWorld& w = *peer_of(world);
    const auto id = static_cast<std::uint32_t>(w.bodies.size());
    b2BodyDef body_def = b2DefaultBodyDef();
    body_def.type = mass == 0.0 ? b2_staticBody : b2_dynamicBody;
    body_def.position = b2Vec2{narrow(x), narrow(y)};
    body_def.userData = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    const b2BodyId body = b2CreateBody(w.world, &body_def);

    b2ShapeDef shape_def = b2DefaultShapeDef();
    shape_def.material.friction = narrow(friction);
    shape_def.material.restitution = narrow(restitution);
    // Made at density 0, then given the density of its mass once its area is known.
    shape_def.density = 0.0f;
    shape_def.updateBodyMass = false;
    b2ShapeId shape;
    if (kind == korvath2d::KIND_DISC) {
        const b2Circle circle{{0.0f, 0.0f}, narrow(a)};
        shape = b2CreateCircleShape(body, &shape_def, &circle);
    } else {
        const b2Polygon box = b2MakeBox(narrow(a), narrow(b));
        shape = b2CreatePolygonShape(body, &shape_def, &box);
    }
    if (mass != 0.0) b2Shape_SetDensity(shape, density_for(shape, narrow(mass)), true);

    w.bodies.push_back(body);
    w.poses.insert(w.poses.end(), {x, y, 0.0});
    return static_cast<int32_t>(id);
}

int32_t kv_pin(KvWorld* world, uint32_t body_a, uint32_t body_b, double ax, double ay, double bx, double by) {
    if (world == nullptr) return -1;
    PeerWorld& w = *peer_of(world);
    const b2BodyId a = live_body(w, body_a);
    const b2BodyId b = live_body(w, body_b);
    if (B2_IS_NULL(a) || B2_IS_NULL(b) || body_a == body_b) return -1;
    if (!korvath2d::all_finite(ax, ay, bx, by)) return -1;
    b2RevoluteJointDef def = b2DefaultRevoluteJointDef();
    def.bodyIdA = a;
    def.bodyIdB = b;
    def.localAnchorA = b2Vec2{narrow(ax), narrow(ay)};
    def.localAnchorB = b2Vec2{narrow(bx), narrow(by)};
    def.collideConnected = false;
    w.joints.push_back(b2CreateRevoluteJoint(w.world, &def));
    return static_cast<int32_t>(w.joints.size() - 1);
}

bool kv_detach(KvWorld* world, uint32_t joint) {
    if (world == nullptr) return false;
    PeerWorld& w = *peer_of(world);
    // A joint also goes with either of its bodies.
    if (joint >= w.joints.size() || !b2Joint_IsValid(w.joints[joint])) return false;
    b2DestroyJoint(w.joints[joint]);
    return true;
}

bool kv_impulse(KvWorld* world, uint32_t body, double ix, double iy, double px, double py) {
    if (world == nullptr) return false;
    const b2BodyId handle = live_body(*peer_of(world), body);
    if (B2_IS_NULL(handle) || !korvath2d::all_finite(ix, iy, px, py)) return false;
    // Box2D leaves static and kinematic bodies as they are.
    b2Body_ApplyLinearImpulse(handle, b2Vec2{narrow(ix), narrow(iy)}, b2Vec2{narrow(px), narrow(py)}, true);
    return true;
}

bool kv_velocity(KvWorld* world, uint32_t body, double vx, double vy) {
    if (world == nullptr) return false;
    const b2BodyId handle = live_body(*peer_of(world), body);
    if (B2_IS_NULL(handle) || !korvath2d::all_finite(vx, vy)) return false;
    if (b2Body_GetType(handle) == b2_staticBody) b2Body_SetType(handle, b2_kinematicBody);
    b2Body_SetLinearVelocity(handle, b2Vec2{narrow(vx), narrow(vy)});
    return true;
}

bool kv_remove(KvWorld* world, uint32_t body) {
    if (world == nullptr) return false;
    const b2BodyId handle = live_body(*peer_of(world), body);
    if (B2_IS_NULL(handle)) return false;
    // Takes its shape and joints with it; the id keeps its last pose.
    b2DestroyBody(handle);
    return true;
}

bool kv_damping(KvWorld* world, uint32_t body, double damping) {
    if (world == nullptr) return false;
    const b2BodyId handle = live_body(*peer_of(world), body);
    if (B2_IS_NULL(handle) || !korvath2d::damping_accepted(damping)) return false;
    b2Body_SetLinearDamping(handle, narrow(damping));
    b2Body_SetAngularDamping(handle, narrow(damping));
    return true;
}

bool kv_release(KvWorld* world, uint32_t body, double mass) {
    if (world == nullptr) return false;
    const b2BodyId handle = live_body(*peer_of(world), body);
    if (B2_IS_NULL(handle) || !korvath2d::released_mass_accepted(mass)) return false;
    if (b2Body_GetType(handle) != b2_staticBody) return false;
    b2Body_SetType(handle, b2_dynamicBody);
    const b2ShapeId shape = shape_of(handle);
    b2Shape_SetDensity(shape, density_for(shape, narrow(mass)), true);
    return true;
}

void kv_step(KvWorld* world) {
    if (world == nullptr) return;
    PeerWorld& w = *peer_of(world);
    b2World_Step(w.world, w.dt, SUBSTEPS);
    // The bodies made since the last step, which hold the host's numbers, as ours does; then
    // every body that moved in the step, awake or just fallen asleep.
    for (; w.posed < w.bodies.size(); ++w.posed) {
        if (b2Body_IsValid(w.bodies[w.posed])) write_pose(w, w.posed, b2Body_GetTransform(w.bodies[w.posed]));
    }
    const b2BodyEvents events = b2World_GetBodyEvents(w.world);
    for (int i = 0; i < events.moveCount; ++i) {
        const b2BodyMoveEvent& moved = events.moveEvents[i];
        write_pose(w, reinterpret_cast<std::uintptr_t>(moved.userData), moved.transform);
    }
}

const double* kv_poses(KvWorld* world) { return world == nullptr ? nullptr : peer_of(world)->poses.data(); }

}  // extern "C"
