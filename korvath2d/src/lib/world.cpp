#include "korvath2d/src/lib/world.hpp"

#include <algorithm>
#include <cstddef>

#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/rigid_body_builder.hpp"
#include "dravik2d/src/geometry/collider_attachment.hpp"
#include "dravik2d/src/geometry/collider_builder.hpp"
#include "dravik2d/src/pipeline/event_handler.hpp"
#include "dravik2d/src/pipeline/physics_hooks.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "korvath2d/src/lib/host_numbers.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace korvath2d {

using dravik2d::ColliderBuilder;
using dravik2d::RevoluteJointBuilder;
using dravik2d::RigidBody;
using dravik2d::RigidBodyBuilder;
using dravik2d::RigidBodyType;

namespace {

// An id as the C side sees it. Ids come from list lengths, far below 2³¹ in any real world.
std::int32_t id_of_last(std::size_t length) { return static_cast<std::int32_t>(length - 1); }

}  // namespace

World::World(Vec2 gravity_, Real timestep) : gravity(gravity_) {
    // The built-in settings; only the time step is the host's.
    parameters.timestep = timestep;
}

World* World::create(double gx, double gy, double dt) noexcept {
    if (!world_arguments_accepted(gx, gy, dt)) return nullptr;
    return new World(Vec2{narrow(gx), narrow(gy)}, narrow(dt));
}

std::optional<RigidBodyHandle> World::live_body(std::uint32_t id) const {
    if (id >= body_handles.size()) return std::nullopt;
    const RigidBodyHandle handle = body_handles[id];
    if (!bodies.contains(handle)) return std::nullopt;
    return handle;
}

std::int32_t World::add_body(std::uint32_t kind, double x, double y, double a, double b, double mass, double friction,
                             double restitution) noexcept {
    if (!body_arguments_accepted(kind, x, y, a, b, mass, friction, restitution)) return -1;

    // Compared in 64 bits: -0.0 makes a fixed body, and a positive mass too small for `Real` a
    // dynamic one (whose collider mass narrows to 0, or to a subnormal float taken as 0).
    RigidBodyBuilder body = mass == 0.0 ? RigidBodyBuilder::fixed() : RigidBodyBuilder::dynamic();
    body.position.translation = Vec2{narrow(x), narrow(y)};
    body.ccd_enabled = mass > 0.0;
    const RigidBodyHandle handle = bodies.insert(body);

    ColliderBuilder collider = ColliderBuilder::new_(shape_of(kind, narrow(a), narrow(b))).mass(narrow_mass(mass));
    collider.friction = narrow(friction);
    collider.restitution = narrow(restitution);
    colliders.insert_with_parent(std::move(collider), handle, bodies);

    // Grown by a quarter, as the stores are: doubling left a large world's tables up to half empty.
    dravik2d::reserve_store(body_handles, body_handles.size() + 1);
    body_handles.push_back(handle);
    if (handle.index.slot >= id_of_slot_.size()) {
        dravik2d::reserve_store(id_of_slot_, std::size_t{handle.index.slot} + 1);
        id_of_slot_.resize(std::size_t{handle.index.slot} + 1);
    }
    id_of_slot_[handle.index.slot] = static_cast<std::uint32_t>(body_handles.size() - 1);
    // The host's own numbers until the first step writes the engine's.
    dravik2d::reserve_store(poses, poses.size() + 3);
    poses.insert(poses.end(), {x, y, 0.0});
    return id_of_last(body_handles.size());
}

vistel2d::SharedShape World::shape_of(std::uint32_t kind, Real a, Real b) {
    // A disc's size is its radius alone.
    if (kind == KIND_DISC) b = a;
    if (!last_shape_ || last_shape_->kind != kind || last_shape_->a != a || last_shape_->b != b) {
        last_shape_.emplace(
            MadeShape{kind, a, b, kind == KIND_BOX ? vistel2d::SharedShape::cuboid(a, b) : vistel2d::SharedShape::ball(a)});
    }
    return last_shape_->shape;
}

std::int32_t World::pin(std::uint32_t body_a, std::uint32_t body_b, double ax, double ay, double bx,
                        double by) noexcept {
    const std::optional<RigidBodyHandle> a = live_body(body_a);
    const std::optional<RigidBodyHandle> b = live_body(body_b);
    if (!a || !b || *a == *b) return -1;
    if (!all_finite(ax, ay, bx, by)) return -1;

    RevoluteJointBuilder builder = RevoluteJointBuilder::new_();
    dravik2d::GenericJoint& joint = builder.joint_data();
    joint.local_frame1.translation = Vec2{narrow(ax), narrow(ay)};
    joint.local_frame2.translation = Vec2{narrow(bx), narrow(by)};
    joint.contacts_enabled = false;
    const std::optional<ImpulseJointHandle> handle = impulse_joints.insert(bodies, *a, *b, builder.build(), true);
    if (!handle) return -1;  // not reached: both bodies are live
    dravik2d::reserve_store(joint_handles, joint_handles.size() + 1);
    joint_handles.push_back(*handle);
    return id_of_last(joint_handles.size());
}

bool World::detach(std::uint32_t joint) noexcept {
    if (joint >= joint_handles.size()) return false;
    return impulse_joints.remove(joint_handles[joint], true).has_value();
}

bool World::impulse(std::uint32_t body, double ix, double iy, double px, double py) noexcept {
    const std::optional<RigidBodyHandle> handle = live_body(body);
    if (!handle || !all_finite(ix, iy, px, py)) return false;
    bodies.index_mut(*handle).apply_impulse_at_point(Vec2{narrow(ix), narrow(iy)}, Vec2{narrow(px), narrow(py)},
                                                     true);
    return true;
}

bool World::velocity(std::uint32_t body, double vx, double vy) noexcept {
    const std::optional<RigidBodyHandle> handle = live_body(body);
    if (!handle || !all_finite(vx, vy)) return false;
    RigidBody& rb = bodies.index_mut(*handle);
    // A fixed body given a velocity moves at it from then on, unaffected by gravity and contacts.
    if (rb.body_type == RigidBodyType::Fixed) rb.set_body_type(RigidBodyType::KinematicVelocityBased, true);
    rb.set_linvel(Vec2{narrow(vx), narrow(vy)}, true);
    return true;
}

bool World::remove(std::uint32_t body) noexcept {
    const std::optional<RigidBodyHandle> handle = live_body(body);
    if (!handle) return false;
    bodies.remove(*handle, islands, colliders, impulse_joints, multibody_joints, true);
    return true;
}

bool World::damping(std::uint32_t body, double damping) noexcept {
    const std::optional<RigidBodyHandle> handle = live_body(body);
    if (!handle || !damping_accepted(damping)) return false;
    bodies.index_mut(*handle).damping.linear_damping = narrow(damping);
    bodies.index_mut(*handle).damping.angular_damping = narrow(damping);
    return true;
}

bool World::release(std::uint32_t body, double mass) noexcept {
    const std::optional<RigidBodyHandle> handle = live_body(body);
    if (!handle || !released_mass_accepted(mass)) return false;
    if (bodies.index(*handle).body_type != RigidBodyType::Fixed) return false;
    // Every body made here has exactly one collider.
    const dravik2d::ColliderHandle collider = vistel2d::checked_at(bodies.index(*handle).colliders.handles, 0);
    colliders.index_mut(collider).set_mass(narrow_mass(mass));
    RigidBody& rb = bodies.index_mut(*handle);
    rb.set_body_type(RigidBodyType::Dynamic, true);
    recompute_mass_properties_from_colliders(rb, colliders);
    return true;
}

struct World::PoseWriter final : dravik2d::SteppedBodyVisitor {
    World& world;

    explicit PoseWriter(World& w) : world(w) {}
    void visit(RigidBodyHandle handle, const RigidBody& body) override {
        world.write_pose(handle, body);
    }
};

void World::step() noexcept {
    // Every pair accepted with impulses, every event ignored; no scene queries to keep up.
    dravik2d::DefaultPhysicsHooks hooks;
    dravik2d::DefaultEventHandler events;
    // Most worlds are built before their first step, a body at a time: the stores grew by a
    // quarter as the bodies came, and let go of the room beyond them now.
    if (!stepped_) {
        bodies.shrink_to_fit();
        colliders.shrink_to_fit();
        stepped_ = true;
    }
    PoseWriter pose_writer(*this);
    pipeline.step(gravity, parameters, islands, broad_phase, narrow_phase, bodies, colliders, impulse_joints,
                  multibody_joints, ccd_solver, nullptr, hooks, events, &pose_writer);
    write_poses();
}

// A step with the built-in settings is one substep, which makes the next pose current for the
// bodies of the active lists alone; every other body kept the pose the buffer holds, except those
// made since the last step, which hold the host's numbers. A sleeping world writes nothing.
void World::write_poses() {
    const std::size_t count = std::min(body_handles.size(), poses.size() / 3);
    for (std::size_t i = posed_; i < count; ++i) {
        if (const RigidBody* body = bodies.get(body_handles[i])) write_pose(i, *body);
    }
    posed_ = count;
    for (const RigidBodyHandle handle : islands.active_kinematic_bodies()) {
        write_pose(handle, bodies.index(handle));
    }
}

void World::write_pose(RigidBodyHandle handle, const RigidBody& body) {
    write_pose(vistel2d::checked_at(id_of_slot_, handle.index.slot), body);
}

void World::write_pose(std::size_t id, const RigidBody& body) {
    if (3 * id + 2 >= poses.size()) return;
    const vistel2d::Iso2& pose = body.pos.position;
    poses[3 * id] = pose.translation.x;
    poses[3 * id + 1] = pose.translation.y;
    poses[3 * id + 2] = pose.rotation.angle();
}

}  // namespace korvath2d
