#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "dravik2d/src/dynamics/ccd/ccd_solver.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "dravik2d/src/geometry/collider_builder.hpp"
#include "dravik2d/src/pipeline/event_handler.hpp"
#include "dravik2d/src/pipeline/kept_caches.hpp"
#include "dravik2d/src/pipeline/physics_hooks.hpp"
#include "dravik2d/src/pipeline/physics_pipeline.hpp"

namespace dravik2d::test {

// A whole world stepped through the step driver.
struct World {
    PhysicsPipeline pipeline;
    IslandManager islands;
    BroadPhaseMultiSap broad_phase;
    NarrowPhase narrow_phase;
    RigidBodySet bodies;
    ColliderSet colliders;
    ImpulseJointSet impulse_joints;
    MultibodyJointSet multibody_joints;
    CCDSolver ccd_solver;
    StepParameters params;
    Vec2 gravity{0.0f, -9.81f};
    DefaultPhysicsHooks default_hooks;
    PhysicsHooks* hooks = &default_hooks;
    DefaultEventHandler default_events;
    EventHandler* events = &default_events;

    void step(int count = 1) {
        for (int i = 0; i < count; ++i) {
            pipeline.step(gravity, params, islands, broad_phase, narrow_phase, bodies, colliders, impulse_joints,
                          multibody_joints, ccd_solver, nullptr, *hooks, *events);
        }
    }

    // A body at `at` carrying one collider.
    RigidBodyHandle add(RigidBodyBuilder body, ColliderBuilder collider, Vec2 at) {
        body.position = Iso2::from_translation(at);
        const RigidBodyHandle handle = bodies.insert(body);
        colliders.insert_with_parent(std::move(collider), handle, bodies);
        return handle;
    }
    RigidBodyHandle box(Vec2 at, Real half = 0.5f) {
        return add(RigidBodyBuilder::dynamic(), ColliderBuilder::cuboid(half, half), at);
    }
    // A fixed slab whose top face is y = 0.
    RigidBodyHandle ground(Real half_width = 40.0f) {
        return add(RigidBodyBuilder::fixed(), ColliderBuilder::cuboid(half_width, 0.5f), {0.0f, -0.5f});
    }
    // Rows of base, base - 1, ... 1 unit boxes resting on y = 0; returns the top box.
    RigidBodyHandle pyramid(int base) {
        RigidBodyHandle top{};
        for (int row = 0; row < base; ++row) {
            const int count = base - row;
            for (int i = 0; i < count; ++i) top = box({Real(i) - 0.5f * Real(count - 1), 0.5f + Real(row)});
        }
        return top;
    }
    // Pins the two bodies at the given anchors, in each body's frame; they do not collide.
    ImpulseJointHandle pin(RigidBodyHandle a, RigidBodyHandle b, Vec2 anchor_a, Vec2 anchor_b) {
        RevoluteJointBuilder builder = RevoluteJointBuilder::new_().local_anchor1(anchor_a).local_anchor2(anchor_b);
        builder.joint_data().contacts_enabled = false;
        return *impulse_joints.insert(bodies, a, b, builder, true);
    }

    // The first disagreement between the world's parts, or between a cache the step keeps and
    // the records; none when they agree.
    std::optional<std::string> validate(WorldCheckPoint when = WorldCheckPoint::AfterStep) const {
        return validate_world({&islands, bodies, colliders, impulse_joints, multibody_joints, narrow_phase}, pipeline,
                              when);
    }

    const RigidBody& body(RigidBodyHandle handle) const { return bodies.index(handle); }
    Vec2 at(RigidBodyHandle handle) const { return body(handle).pos.position.translation; }

    // The bits of every live body's pose.
    std::uint64_t pose_hash() const {
        std::uint64_t hash = 1469598103934665603ull;
        for (const auto& [handle, b] : bodies.iter()) {
            const Iso2& p = b.pos.position;
            for (const Real v : {p.translation.x, p.translation.y, p.rotation.c, p.rotation.s}) {
                hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ull;
            }
        }
        return hash;
    }
};

}  // namespace dravik2d::test
