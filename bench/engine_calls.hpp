#pragma once

// The calls a scene of kv_scenes.hpp makes on a world (`body`, `pin`, `velocity`, by the C
// interface's ids), made on the engine's stores directly with the settings the C function gives
// (a fixed body for mass 0, continuous collision for the others, no contacts between pinned
// bodies), though each body here has a shape of its own: the scenes run on the engine
// (scene_bench) and the tests that pin their poses build them so.

#include <cstdint>
#include <utility>
#include <vector>

#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider_builder.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"

namespace korvath2d::bench {

struct EngineCalls {
    dravik2d::RigidBodySet& bodies;
    dravik2d::ColliderSet& colliders;
    dravik2d::ImpulseJointSet& joints;
    // By id, in creation order.
    std::vector<dravik2d::RigidBodyHandle> handles;

    // Kind 1 is a disc of radius a, any other a box of half-extents a, b; mass 0 makes it fixed.
    std::uint32_t body(std::uint32_t kind, double x, double y, double a, double b, double mass, double friction,
                       double restitution) {
        using namespace dravik2d;
        RigidBodyBuilder builder = mass == 0.0 ? RigidBodyBuilder::fixed() : RigidBodyBuilder::dynamic();
        builder.position = Iso2::from_translation({Real(x), Real(y)});
        builder.ccd_enabled = mass > 0.0;
        const RigidBodyHandle handle = bodies.insert(builder);
        ColliderBuilder collider =
            (kind == 1 ? ColliderBuilder::ball(Real(a)) : ColliderBuilder::cuboid(Real(a), Real(b))).mass(Real(mass));
        collider.friction = Real(friction);
        collider.restitution = Real(restitution);
        colliders.insert_with_parent(std::move(collider), handle, bodies);
        handles.push_back(handle);
        return std::uint32_t(handles.size() - 1);
    }

    std::uint32_t pin(std::uint32_t a, std::uint32_t b, double ax, double ay, double bx, double by) {
        using namespace dravik2d;
        RevoluteJointBuilder builder =
            RevoluteJointBuilder::new_().local_anchor1({Real(ax), Real(ay)}).local_anchor2({Real(bx), Real(by)});
        builder.joint_data().contacts_enabled = false;
        joints.insert(bodies, handles[a], handles[b], builder, true);
        return std::uint32_t(joints.len() - 1);
    }

    // A fixed body given a velocity moves at it from then on.
    void velocity(std::uint32_t id, double vx, double vy) {
        using namespace dravik2d;
        RigidBody& body = bodies.index_mut(handles[id]);
        if (body.body_type == RigidBodyType::Fixed) body.set_body_type(RigidBodyType::KinematicVelocityBased, true);
        body.set_linvel({Real(vx), Real(vy)}, true);
    }
};

}  // namespace korvath2d::bench
