#pragma once

#include <optional>
#include <vector>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/island_solver.hpp"
#include "dravik2d/src/dynamics/step_parameters.hpp"
#include "dravik2d/src/geometry/collider_builder.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/persistent_query_dispatcher.hpp"
#include "dravik2d/src/utils/flush_to_zero.hpp"

namespace dravik2d::test {

// The builder placed at `translation`, turned by `angle`.
inline RigidBodyBuilder at(RigidBodyBuilder builder, Vec2 translation, Real angle = 0.0f) {
    builder.position = Iso2::new_(translation, angle);
    return builder;
}

// A world stepped the way the step driver steps it, reduced to what the solver needs: every
// awake dynamic body in one island, fresh contact manifolds between every two colliders of
// different bodies at every step (solver contacts filled as the narrow phase fills them), the
// world mass properties and forces, one island solve, then the next poses made current.
struct SolverScene {
    RigidBodySet bodies;
    ColliderSet colliders;
    ImpulseJointSet joints;
    MultibodyJointSet multibodies;
    IslandManager islands;
    StepParameters params;
    Vec2 gravity{0.0f, -9.81f};
    IslandSolver solver;

    struct Pair {
        ColliderHandle collider1;
        ColliderHandle collider2;
        std::vector<ContactManifold> manifolds;
        std::optional<vistel2d::ContactManifoldsWorkspace> workspace;
    };
    std::vector<Pair> pairs;
    std::vector<ColliderHandle> touching;
    DefaultPersistentQueryDispatcher dispatcher;

    // A body with one collider, whose mass it takes. Without `contacts` the collider touches
    // nothing (bodies held apart by joints).
    RigidBodyHandle add(RigidBodyBuilder body, ColliderBuilder collider, bool contacts = true) {
        const RigidBodyHandle handle = bodies.insert(body);
        const ColliderHandle c = colliders.insert_with_parent(std::move(collider), handle, bodies);
        if (contacts) {
            for (const ColliderHandle other : touching) pairs.push_back({other, c, {}, std::nullopt});
            touching.push_back(c);
        }
        return handle;
    }

    ImpulseJointHandle join(RigidBodyHandle body1, RigidBodyHandle body2, GenericJoint joint) {
        return *joints.insert(bodies, body1, body2, joint, true);
    }

    const RigidBody& body(RigidBodyHandle h) const { return bodies.index(h); }
    RigidBody& body_mut(RigidBodyHandle h) { return bodies.index_mut_internal(h); }

    void step() {
        update_contacts();
        std::vector<RigidBodyHandle> awake;
        for (const auto& [handle, b] : bodies) {
            if (b.body_type == RigidBodyType::Dynamic) awake.push_back(handle);
        }
        islands.set_islands(bodies, std::vector<std::vector<RigidBodyHandle>>{awake});
        for (const RigidBodyHandle h : awake) {
            RigidBody& b = bodies.index_mut_internal(h);
            b.update_world_mass_properties();
            b.forces.compute_effective_force_and_torque(gravity, b.mass_props.effective_mass());
        }

        std::vector<ContactManifold*> manifolds;
        std::vector<std::size_t> manifold_indices;
        for (Pair& pair : pairs) {
            for (ContactManifold& m : pair.manifolds) {
                if (m.data.solver_contacts.empty() || !has_dynamic_body(m.data)) continue;
                manifold_indices.push_back(manifolds.size());
                manifolds.push_back(&m);
            }
        }
        std::vector<std::vector<EdgeIndex>> island_joints(1);
        joints.select_active_interactions(islands, bodies, island_joints);
        {
            const auto ftz = FlushToZeroDenormalsAreZeroFlags::flush_denormal_to_zero();
            solver.init_and_solve(0, params, islands, bodies, manifolds, manifold_indices,
                                  joints.joint_graph_mut().graph.raw_edges_mut(), island_joints[0], multibodies);
        }
        std::vector<ColliderHandle> moved;
        for (const RigidBodyHandle h : awake) {
            RigidBody& b = bodies.index_mut_internal(h);
            b.pos.position = b.pos.next_position;
            b.colliders.update_positions(colliders, moved, b.pos.position);
            b.update_world_mass_properties();
        }
    }

    void run(int steps) {
        for (int i = 0; i < steps; ++i) step();
    }

private:
    bool has_dynamic_body(const ContactManifoldData& m) const {
        for (const auto& h : {m.rigid_body1, m.rigid_body2}) {
            if (h && bodies.index(*h).body_type == RigidBodyType::Dynamic) return true;
        }
        return false;
    }

    const RigidBody* parent_of(const Collider& c) const { return c.parent ? &bodies.index(c.parent->handle) : nullptr; }

    // The contact update of the narrow phase for two convex colliders, without hooks, events,
    // solver groups or soft prediction.
    void update_contacts() {
        const Real prediction = params.prediction_margin;
        const Real dt = params.timestep;
        for (Pair& pair : pairs) {
            const Collider& c1 = colliders.index(pair.collider1);
            const Collider& c2 = colliders.index(pair.collider2);
            const RigidBody* b1 = parent_of(c1);
            const RigidBody* b2 = parent_of(c2);
            const Iso2 pos12 = c1.position.inv_mul(c2.position);
            (void)dispatcher.contact_manifolds(pos12, *c1.shape, *c2.shape,
                                               (c1.contact_skin + c2.contact_skin) + prediction, pair.manifolds,
                                               pair.workspace);
            const auto dominance = [](const RigidBody* b) -> int {
                return b == nullptr || b->body_type != RigidBodyType::Dynamic ? 128 : b->dominance_group;
            };
            for (ContactManifold& m : pair.manifolds) {
                const Iso2 world1 = m.part_pos1 ? c1.position * *m.part_pos1 : c1.position;
                const Iso2 world2 = m.part_pos2 ? c2.position * *m.part_pos2 : c2.position;
                ContactManifoldData& data = m.data;
                data.solver_contacts.clear();
                data.rigid_body1 = c1.parent ? std::optional(c1.parent->handle) : std::nullopt;
                data.rigid_body2 = c2.parent ? std::optional(c2.parent->handle) : std::nullopt;
                data.solver_flags = SolverFlags::COMPUTE_IMPULSES;
                data.relative_dominance = static_cast<std::int16_t>(dominance(b1) - dominance(b2));
                data.normal = world1.rotation * m.local_normal1;
                for (std::size_t k = 0; k < m.points.size(); ++k) {
                    const TrackedContact& p = m.points[k];
                    const Real d = (p.distance - c1.contact_skin) - c2.contact_skin;
                    const Vec2 p1 = world1.transform_point(p.local_point1);
                    const Vec2 p2 = world2.transform_point(p.local_point2);
                    if (!(prediction > d)) {
                        const Vec2 u1 = b1 ? b1->velocity_at_point(p1) : Vec2{};
                        const Vec2 u2 = b2 ? b2->velocity_at_point(p2) : Vec2{};
                        if (!(prediction > d + (u2 - u1).dot(data.normal) * dt)) continue;
                    }
                    SolverContact s;
                    s.point = (p1 + p2) * 0.5f;
                    s.dist = d;
                    s.friction = (c1.friction + c2.friction) * 0.5f;
                    s.restitution = (c1.restitution + c2.restitution) * 0.5f;
                    s.warmstart_impulse = p.data.warmstart_impulse;
                    s.warmstart_tangent_impulse = p.data.warmstart_tangent_impulse;
                    s.contact_id = static_cast<std::uint8_t>(k);
                    s.is_new = p.data.impulse == 0.0f ? 1 : 0;
                    data.solver_contacts.push_back(s);
                }
            }
        }
    }
};

}  // namespace dravik2d::test
