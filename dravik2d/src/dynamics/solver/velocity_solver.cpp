#include "dravik2d/src/dynamics/solver/velocity_solver.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/solver/constraint_passes.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel_lanes.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/simd_trig.hpp"

namespace dravik2d {

namespace {

// The block [o, o + d) of a generalized vector; beyond the vector is fatal.
template <class V>
auto generic_block(V& v, std::size_t o, std::size_t d) {
    if (o + d > static_cast<std::size_t>(v.size())) vistel2d::fatal("Matrix slicing out of bounds.");
    return v.segment(static_cast<Eigen::Index>(o), static_cast<Eigen::Index>(d));
}

// dst := src for generalized vectors of the same length.
template <class Dst, class Src>
void assign_same_length(Dst&& dst, const Src& src) {
    VISTEL2D_DEBUG_ASSERT(dst.size() == src.size(), "Unable to copy from a matrix with a different shape.");
    dst = src;
}

bool is_registered_link(const MultibodyLinkId& link, const Multibody& mb) {
    return link.id == 0 || (link.id == 1 && !mb.dynamic_root);
}

#if VISTEL2D_SIMD_SSE2
// The four bodies from `b` on, advanced over a substep of `length` as the one-body loop of
// `integrate_positions` and `RigidBodyVelocity::integrate` do it, lane by lane (the same bits). A
// solver body is four rows of four numbers, taken into lanes and back by transposes; the damping
// and centre-of-mass row is only read. `first`: the integrated sums start from 0 rather than from
// what the bodies hold.
void integrate_four(SolverBody* b, const SolverVel* u, Real length, bool first) {
    static_assert(sizeof(SolverBody) == 16 * sizeof(Real) && std::is_standard_layout_v<SolverBody>);
    static_assert(offsetof(SolverBody, inv_mass) == 4 * sizeof(Real) &&
                  offsetof(SolverBody, linear_damping) == 8 * sizeof(Real) &&
                  offsetof(SolverBody, integrated_linvel) == 12 * sizeof(Real));
    // Row r of a body: its numbers [4r, 4r + 4).
    const auto row = [&](std::size_t r) {
        return std::array<Real*, LANES>{reals_of(b[0]) + 4 * r, reals_of(b[1]) + 4 * r, reals_of(b[2]) + 4 * r,
                                        reals_of(b[3]) + 4 * r};
    };
    const auto load_row = [&](std::size_t r) {
        const std::array<Real*, LANES> at = row(r);
        std::array<SimdReal, 4> numbers;
        transpose_four({at[0], at[1], at[2], at[3]}, numbers[0], numbers[1], numbers[2], numbers[3]);
        return numbers;
    };
    const std::array<SimdReal, 4> pose = load_row(0);
    const std::array<SimdReal, 4> mass_com = load_row(1);
    const std::array<SimdReal, 4> damping_com = load_row(2);
    const std::array<SimdReal, 4> sums = load_row(3);
    const SolverVelLanes vel = gather_vels(std::span<const SolverVel>(u, LANES), LaneIndices{0, 1, 2, 3});
    const SimdReal cos = pose[0], sin = pose[1], tx = pose[2], ty = pose[3];
    const SimdReal lcx = damping_com[2], lcy = damping_com[3], sqrt_ii = sums[3];
    const SimdReal h = SimdReal::splat(length);
    const SimdReal one = SimdReal::splat(1.0f);
    const SimdReal f_lin = one / (damping_com[0] * h + one);
    const SimdReal f_ang = one / (damping_com[1] * h + one);
    const SimdReal vx = vel.linear.x * f_lin;
    const SimdReal vy = vel.linear.y * f_lin;
    const SimdReal w = f_ang * (vel.angular * sqrt_ii);
    const SimdReal cx = (cos * lcx - sin * lcy) + tx;
    const SimdReal cy = (sin * lcx + cos * lcy) + ty;
    const vistel2d::SimdSinCos turn = vistel2d::simd_sin_cos(h * w);
    const SimdReal cp = turn.cos;
    const SimdReal sp = turn.sin;
    const SimdReal re = cos * cp - sin * sp;
    const SimdReal im = cos * sp + sin * cp;
    const SimdReal k = (SimdReal::splat(3.0f) - (re * re + im * im)) * SimdReal::splat(0.5f);
    const SimdReal x = (tx * cp - ty * sp) + ((cy * sp - cx * cp) + (vx * h + cx));
    const SimdReal y = (tx * sp + ty * cp) + ((-cy * cp - cx * sp) + (vy * h + cy));
    const SimdReal new_cos = re * k;
    const SimdReal new_sin = im * k;
    const SimdReal com_x = (new_cos * lcx - new_sin * lcy) + x;
    const SimdReal com_y = (new_sin * lcx + new_cos * lcy) + y;
    const SimdReal zero = SimdReal::splat(0.0f);
    const SimdReal sum_x = (first ? zero : sums[0]) + vx;
    const SimdReal sum_y = (first ? zero : sums[1]) + vy;
    const SimdReal sum_w = (first ? zero : sums[2]) + w;
    transpose_four_out(new_cos, new_sin, x, y, row(0));
    transpose_four_out(mass_com[0], mass_com[1], com_x, com_y, row(1));
    transpose_four_out(sum_x, sum_y, sum_w, sqrt_ii, row(3));
}
#endif

}  // namespace

Multibody& VelocitySolver::multibody_of(MultibodyJointSet& multibodies, const MultibodyLinkId& link) {
    return expect_present(multibodies.get_multibody_mut(link.multibody));
}

void VelocitySolver::init_solver_velocities_and_solver_bodies(const SubstepContext& substep, std::size_t island,
                                                              const IslandManager& islands, RigidBodySet& bodies,
                                                              MultibodyJointSet& multibodies,
                                                              const FusedBodyStages* fused) {
    const Real h = substep.h;
    multibody_roots.clear();
    const std::span<const RigidBodyHandle> handles = islands.active_island(island);
    const std::size_t m = handles.size();
    // No island holds more bodies than the set: a world that is one island keeps no headroom.
    // Every entry is written below, each line once: the lists are not cleared first.
    const std::size_t most = std::max(m, bodies.len());
    const auto fit = [&](auto& list) {
        reserve_discarding_near_most(list, m, most);
        list.resize(m);
    };
    fit(solver_bodies);
    fit(solver_vels_increment);
    fit(solver_vels);

    // The body at position k of the list has island offset k: each slot is written once, by its
    // body or, for a multibody link, as an empty slot. Offsets out of list order reset every slot
    // first, then place each body at its offset.
    const auto put_body = [&](const RigidBody& body, std::size_t k) {
        SolverBody& sb = vistel2d::checked_at(solver_bodies, k);
        sb.copy_from(body);
        const Vec2 force = body.forces.effective_force;
        solver_vels_increment[k] = {{sb.inv_mass.x * force.x * h, sb.inv_mass.y * force.y * h},
                                    sb.sqrt_inv_inertia * body.forces.effective_torque * h};
        solver_vels[k] = {body.velocity.linvel, simd_inv(sb.sqrt_inv_inertia) * body.velocity.angvel};
    };
    const auto put_empty = [&](std::size_t k) {
        solver_bodies[k] = SolverBody{};
        solver_vels_increment[k] = SolverVel::zero();
        solver_vels[k] = SolverVel::zero();
    };
    // The island's last update placed each body at its offset: the line that holds it is not read.
    const bool placed = islands.island_offsets_in_list_order();
    bool in_order = true;
    bool any_link = false;
    std::size_t offset = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const RigidBodyHandle handle = handles[j];
        if (const MultibodyLinkId* link = multibodies.rigid_body_link(handle)) {
            // A multibody enters once, through its root (or its first link on a fixed root).
            Multibody& mb = multibody_of(multibodies, *link);
            if (is_registered_link(*link, mb)) {
                mb.solver_offset = offset;
                offset += mb.dof_count;
                multibody_roots.push_back(*link);
            }
            put_empty(j);
            any_link = true;
            continue;
        }
        RigidBody& body = bodies.index_mut_internal(handle);
        if (fused != nullptr) body.update_effective_force(fused->gravity);
        const std::size_t k = placed ? j : body.island.island_offset;
        VISTEL2D_DEBUG_ASSERT(k == body.island.island_offset, "A body is out of its island's order.");
        in_order = in_order && k == j;
        put_body(body, k);
    }
    bodies_in_list_order_ = in_order;
    any_link_ = any_link;
    if (!in_order) {
        for (std::size_t k = 0; k < m; ++k) put_empty(k);
        for (const RigidBodyHandle handle : handles) {
            if (multibodies.rigid_body_link(handle) != nullptr) continue;
            const RigidBody& body = bodies.index(handle);
            put_body(body, body.island.island_offset);
        }
    }
    integrated_sums_started_ = false;

    generic_solver_vels_increment.setZero(static_cast<Eigen::Index>(offset));
    generic_solver_vels.setZero(static_cast<Eigen::Index>(offset));
    for (const MultibodyLinkId& link : multibody_roots) {
        Multibody& mb = multibody_of(multibodies, link);
        mb.update_motion(h, bodies);
        assign_same_length(generic_block(generic_solver_vels_increment, mb.solver_offset, mb.dof_count),
                           mb.accelerations * h);
        assign_same_length(generic_block(generic_solver_vels, mb.solver_offset, mb.dof_count), mb.velocities);
    }
}

void VelocitySolver::start_contact_bodies(std::span<const RigidBodyHandle> handles, const RigidBodySet& bodies,
                                          const MultibodyJointSet& multibodies) {
    if (bodies_in_list_order_ && !any_link_) {
        // The island's own list gives each offset's handle.
        contact_bodies_.start(solver_bodies, handles);
        return;
    }
    gathered_handles_.assign(handles.size(), ContactBodies::none);
    for (const RigidBodyHandle handle : handles) {
        if (multibodies.rigid_body_link(handle) != nullptr) continue;
        vistel2d::checked_at(gathered_handles_, bodies.index(handle).island.island_offset) = handle;
    }
    contact_bodies_.start(solver_bodies, gathered_handles_);
}

void VelocitySolver::init_constraints(std::size_t island, const WorldParts& world,
                                      std::span<ContactManifold* const> manifolds,
                                      std::span<const std::size_t> manifold_indices,
                                      std::span<const EdgeIndex> joint_indices, ContactConstraintsSet& contacts,
                                      JointConstraintsSet& joint_constraints) {
    const std::span<const RigidBodyHandle> handles = world.islands->active_island(island);
    if (manifold_indices.empty()) {
        contact_bodies_.clear();
    } else {
        start_contact_bodies(handles, world.bodies, world.multibody_joints);
    }
    contacts_in_lanes_ = init_contact_constraints(contacts, world.bodies, world.multibody_joints, manifolds,
                                                  manifold_indices, contact_bodies_, &contact_lanes_,
                                                  solver_vels.size(), lane_minimums_.contacts, island);
    joints_in_lanes_ = init_joint_constraints(
        joint_constraints, world.bodies, world.multibody_joints, world.impulse_joints.edges_for_impulses(),
        joint_indices, handles, &joint_lanes_, solver_bodies, lane_minimums_.joints,
        world.impulse_joints.edit_stamp());
}

void VelocitySolver::solve_constraints(const StepParameters& settings, SubstepContext substep, RigidBodySet& bodies,
                                       MultibodyJointSet& multibodies, ContactConstraintsSet& contacts,
                                       JointConstraintsSet& joints) {
    plan_ = plan_passes(contacts, contacts_in_lanes_, joints, joints_in_lanes_, !multibody_roots.empty(), settings);
    const PassState state{solver_bodies, solver_vels, generic_solver_vels, multibodies};
    ContactPasses contact_passes(plan_.contacts, contacts, contact_lanes_, substep, state);
    JointPasses joint_passes(plan_.joints, joints, joint_lanes_, substep, state);
    const bool stabilized = settings.stabilization_iterations > 0;

    // The passes read the substep as the loop moves it on.
    const std::size_t count = substep.count;
    for (std::size_t k = 0; k < count; ++k) {
        substep.enter(k);
        const bool last_substep = substep.last();
        const std::size_t extra = last_substep ? settings.extra_friction_iterations : 0;
        // The solve's last pass writes the lanes' impulses back as it goes: in the last substep,
        // the bias-free friction pass, or without stabilization the last friction pass.
        const std::size_t friction_passes = settings.inner_pgs_iterations + extra;
        const auto friction = [&](std::size_t i) {
            contact_passes.solve(Pass::friction, last_substep && !stabilized && i + 1 == friction_passes);
        };

        // External forces.
        const std::size_t n = std::min(solver_vels.size(), solver_vels_increment.size());
        for (std::size_t i = 0; i < n; ++i) solver_vels[i] += solver_vels_increment[i];
        if (plan_.links) {
            VISTEL2D_DEBUG_ASSERT(generic_solver_vels.size() == generic_solver_vels_increment.size(),
                                  "Matrix addition/subtraction dimensions mismatch.");
            generic_solver_vels += generic_solver_vels_increment;
        }

        // The constraints at the current poses.
        joint_passes.update();
        contact_passes.update();
        if (plan_.warmstart) contact_passes.warmstart();

        for (std::size_t i = 0; i < settings.inner_pgs_iterations; ++i) {
            joint_passes.solve();
            contact_passes.solve(Pass::normal);
            friction(i);
        }
        for (std::size_t i = 0; i < extra; ++i) friction(settings.inner_pgs_iterations + i);

        integrate_positions(substep, bodies, multibodies);

        // Bias-free passes: remove the velocity the position correction added.
        if (stabilized) {
            for (std::size_t i = 0; i < settings.stabilization_iterations; ++i) {
                joint_passes.stabilize();
                contact_passes.solve(Pass::stabilize);
            }
            contact_passes.solve(Pass::bias_free_friction, last_substep);
        }

        // The next substep's multibody forces from the velocities the bias-free passes left: the
        // velocity-product terms of the velocity a position error lent (a link pinned metres from
        // its anchor closes the gap at thousands of rad/s within one substep) would stay as real
        // motion and grow every substep.
        if (!last_substep) {
            if (plan_.links) update_multibody_dynamics(substep.h, bodies, multibodies);
            contact_passes.resolve_link_rows();
        }
    }
}

void VelocitySolver::writeback_joint_impulses(const JointConstraintsSet& joints,
                                              std::span<Edge<ImpulseJoint>> edges) const {
    dravik2d::writeback_joint_impulses(plan_.joints, joints, joint_lanes_, edges);
}

void VelocitySolver::writeback_contact_impulses(const ContactConstraintsSet& contacts,
                                                std::span<ContactManifold* const> manifolds) {
    dravik2d::writeback_contact_impulses(plan_.contacts, contacts, contact_lanes_, manifolds);
}

void VelocitySolver::integrate_positions(const SubstepContext& substep, RigidBodySet& bodies,
                                         MultibodyJointSet& multibodies) {
    const Real h = substep.h;
    const std::size_t n = std::min(solver_vels.size(), solver_bodies.size());
    // The gathered bodies hold their velocities where the sums go, until now.
    const bool first = !integrated_sums_started_;
    integrated_sums_started_ = true;
    std::size_t i = 0;
#if VISTEL2D_SIMD_SSE2
    for (; i + LANES <= n; i += LANES) integrate_four(&solver_bodies[i], &solver_vels[i], h, first);
#endif
    for (; i < n; ++i) {
        SolverBody& b = solver_bodies[i];
        const SolverVel& u = solver_vels[i];
        // Damping shapes the poses and the write-back, not the solver velocity itself.
        const Real f_lin = 1.0f / (b.linear_damping * h + 1.0f);
        const Real f_ang = 1.0f / (b.angular_damping * h + 1.0f);
        const Vec2 v = u.linear * f_lin;
        const Real w = f_ang * (u.angular * b.sqrt_inv_inertia);
        b.position = RigidBodyVelocity{v, w}.integrate(h, b.position, b.local_com);
        if (first) {
            b.integrated_linvel = Vec2::zeros();
            b.integrated_angvel = 0.0f;
        }
        b.integrated_linvel += v;
        b.integrated_angvel += w;
        b.world_com = b.position.transform_point(b.local_com);
    }

    for (const MultibodyLinkId& link : multibody_roots) {
        Multibody& mb = multibody_of(multibodies, link);
        assign_same_length(mb.velocities, generic_block(generic_solver_vels, mb.solver_offset, mb.dof_count));
        for (MultibodyLink& l : mb.links) l.joint.integrate(h, mb.velocities_from(l.assembly_id));
        mb.forward_kinematics(bodies, false);
        mb.update_rigid_bodies_internal(bodies, !substep.last(), true, false);
    }
}

void VelocitySolver::update_multibody_dynamics(Real h, RigidBodySet& bodies, MultibodyJointSet& multibodies) {
    for (const MultibodyLinkId& link : multibody_roots) {
        Multibody& mb = multibody_of(multibodies, link);
        assign_same_length(mb.velocities, generic_block(generic_solver_vels, mb.solver_offset, mb.dof_count));
        mb.update_motion(h, bodies);
        assign_same_length(generic_block(generic_solver_vels_increment, mb.solver_offset, mb.dof_count),
                           mb.accelerations * h);
        // Degrees of freedom it now holds start from their held velocities.
        assign_same_length(generic_block(generic_solver_vels, mb.solver_offset, mb.dof_count), mb.velocities);
    }
}

void VelocitySolver::writeback_bodies(const SubstepContext& substep, const IslandManager& islands,
                                      std::size_t island, RigidBodySet& bodies, MultibodyJointSet& multibodies,
                                      FusedBodyStages* fused) const {
    // Read once: the bodies' records are written in between.
    const Real dt = substep.dt;
    const std::size_t count = substep.count;
    const Real n = static_cast<Real>(count);
    const std::span<const RigidBodyHandle> handles = islands.active_island(island);
    for (std::size_t j = 0; j < handles.size(); ++j) {
        const RigidBodyHandle handle = handles[j];
        if (!multibody_roots.empty()) {
            if (const MultibodyLinkId* link = multibodies.rigid_body_link(handle)) {
                if (link->id <= 1) {
                    Multibody& mb = multibody_of(multibodies, *link);
                    if (is_registered_link(*link, mb)) {
                        assign_same_length(mb.velocities,
                                           generic_block(generic_solver_vels, mb.solver_offset, mb.dof_count));
                    }
                }
                continue;
            }
        }
        RigidBody& body = bodies.index_mut_internal(handle);
        // In list order the offset is the position: the line that holds it is not read.
        const std::size_t k = bodies_in_list_order_ ? j : body.island.island_offset;
        const SolverBody& s = vistel2d::checked_at(solver_bodies, k);
        const SolverVel& u = vistel2d::checked_at(solver_vels, k);
        // Damped over the whole step, not the substep.
        const Real f_lin = 1.0f / (s.linear_damping * dt + 1.0f);
        const Real f_ang = 1.0f / (s.angular_damping * dt + 1.0f);
        // The mean of the substeps' velocities; none moved the body when there was no substep.
        body.integrated_velocity = count == 0
                                       ? RigidBodyVelocity::zero()
                                       : RigidBodyVelocity{s.integrated_linvel / n, s.integrated_angvel / n};
        body.velocity = {u.linear * f_lin, f_ang * (u.angular * s.sqrt_inv_inertia)};
        body.pos.next_position = s.position;
        if (fused != nullptr && fused->ccd_flags) {
            const bool fast = body.update_ccd_active(dt, false);
            fused->any_fast = fused->any_fast || fast;
        }
    }
}

}  // namespace dravik2d
