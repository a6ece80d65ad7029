// The step driver. `step` reads as its stages in order; each stage is one loop over the active
// lists or the island solvers, working on the buffers the pipeline keeps from step to step.

#include "dravik2d/src/pipeline/physics_pipeline.hpp"

#include <cmath>
#include <typeinfo>

#include "dravik2d/src/geometry/collider_attachment.hpp"
#include "dravik2d/src/geometry/island_manager_update.hpp"
#include "dravik2d/src/pipeline/ccd_substeps.hpp"
#include "dravik2d/src/pipeline/event_handler.hpp"
#include "dravik2d/src/utils/flush_to_zero.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// Above the largest finite value when the collider asks for no contact-force events.
Real contact_force_event_threshold(const Collider& collider) {
    return collider.active_events.contains(ActiveEvents::CONTACT_FORCE_EVENTS) ? collider.contact_force_event_threshold
                                                                              : vistel2d::REAL_MAX;
}

}  // namespace

void PhysicsPipeline::step(Vec2 gravity, const StepParameters& parameters, IslandManager& islands,
                           BroadPhase& broad_phase, NarrowPhase& narrow_phase, RigidBodySet& bodies,
                           ColliderSet& colliders, ImpulseJointSet& impulse_joints,
                           MultibodyJointSet& multibody_joints, CCDSolver& ccd_solver, QueryPipeline* query_pipeline,
                           PhysicsHooks& hooks, EventHandler& events, SteppedBodyVisitor* stepped) {
    StepWorld world{{&islands, bodies, colliders, impulse_joints, multibody_joints, narrow_phase},
                    broad_phase, query_pipeline, hooks, events};
    perf_counters.reset();
    const ScopedTimer step_timer(perf_counters.step_time, perf_counters.enabled);
    const Real prediction = parameters.length_scale * parameters.prediction_margin;

    wake_up_queued_bodies(world);
    {
        const ScopedTimer timer(perf_counters.stages.user_changes_time, perf_counters.enabled);
        collision_detection_.take_user_changes(world);
    }
    run_multibody_kinematics(world);
    {
        const ScopedTimer timer(perf_counters.stages.collision_detection_time, perf_counters.enabled);
        collision_detection_.detect(world, parameters.timestep, prediction, true, perf_counters);
    }
    collision_detection_.update_query_pipeline(world, false, perf_counters);
    collision_detection_.clear_changes(bodies, colliders);
    run_substeps(world, ccd_solver, gravity, parameters);
    update_world_mass_properties(world, stepped);
}

void PhysicsPipeline::wake_up_queued_bodies(StepWorld& w) {
    w.impulse_joints.take_wake_up(wake_up_);
    for (const RigidBodyHandle handle : wake_up_) w.islands->wake_up(w.bodies, handle, true);
    w.multibody_joints.take_wake_up(wake_up_);
    for (const RigidBodyHandle handle : wake_up_) w.islands->wake_up(w.bodies, handle, true);
}

void PhysicsPipeline::run_multibody_kinematics(StepWorld& w) {
    for (auto [index, multibody] : w.multibody_joints.multibodies_mut()) {
        multibody.forward_kinematics(w.bodies, true);
        multibody.update_rigid_bodies_internal(w.bodies, true, false, false);
    }
}

void PhysicsPipeline::run_substeps(StepWorld& w, CCDSolver& ccd_solver, Vec2 gravity,
                                   const StepParameters& settings) {
    const Real prediction = settings.length_scale * settings.prediction_margin;
    CcdSubsteps clock(settings);
    while (!clock.done()) {
        StepContext step;
        {
            const ScopedTimer timer(perf_counters.stages.ccd_time, perf_counters.enabled);
            step = clock.next([&](Real remaining) -> std::optional<Real> {
                if (!ccd_solver.update_ccd_active_flags(*w.islands, w.bodies, remaining, true)) return std::nullopt;
                return ccd_solver.find_first_impact(remaining, w.view());
            });
        }
        ++perf_counters.ccd.substep_count;

        advance_kinematic_bodies(w, step);
        build_islands(w, settings, step);
        // Without multibodies every active dynamic body is solved in an island: the solve computes
        // its forces as it gathers it and its CCD flag as it writes it back, each record read once.
        const bool fuse = w.multibody_joints.num_multibodies() == 0;
        FusedBodyStages fused{gravity, settings.ccd_substep_limit != 0};
        if (!fuse) compute_forces(w, gravity);
        solve_islands(w, settings, step, fuse ? &fused : nullptr);
        raise_contact_force_events(w, step);
        clamp_fast_bodies(w, ccd_solver, settings, step, fuse ? &fused : nullptr);
        write_final_poses(w);
        {
            const ScopedTimer timer(perf_counters.stages.collision_detection_time, perf_counters.enabled);
            collision_detection_.detect(w, step.dt, prediction, false, perf_counters);
        }
        collision_detection_.update_query_pipeline(w, step.last, perf_counters);
        collision_detection_.clear_collider_changes(w.colliders);
    }
}

void PhysicsPipeline::advance_kinematic_bodies(StepWorld& w, const StepContext& step) {
    const std::span<const RigidBodyHandle> kinematic = w.islands->active_kinematic_bodies();
    if (kinematic.empty()) return;
    for (const RigidBodyHandle handle : kinematic) {
        RigidBody& body = w.bodies.index_mut_internal(handle);
        const Vec2 local_com = body.mass_props.local_mass_properties.local_center_of_mass;
        switch (body.body_type) {
            case RigidBodyType::KinematicPositionBased:
                // The velocity that carries the body to the pose it was given.
                body.velocity = body.pos.interpolate_velocity(step.inv_dt, local_com);
                break;
            case RigidBodyType::KinematicVelocityBased:
                body.pos.next_position = body.velocity.integrate(step.dt, body.pos.position, local_com);
                break;
            case RigidBodyType::Dynamic:
            case RigidBodyType::Fixed: break;
        }
    }
}

void PhysicsPipeline::build_islands(StepWorld& w, const StepParameters& settings, const StepContext& step) {
    const ScopedTimer timer(perf_counters.stages.island_construction_time, perf_counters.enabled);
    update_active_set_with_contacts(*w.islands, step.dt, settings.length_scale, w.bodies, w.colliders,
                                    w.narrow_phase, w.impulse_joints, w.multibody_joints, settings.min_island_bodies);
    const std::size_t count = w.islands->num_islands();
    if (island_manifolds_.size() < count) island_manifolds_.resize(count);
    if (island_joints_.size() < count) island_joints_.resize(count);
    const ContactsSelectedFrom contacts_from{w.islands, &w.narrow_phase,
                                             w.narrow_phase.contact_graph().graph.structure_changes(),
                                             w.narrow_phase.binding_changes(), w.narrow_phase.selection_changes()};
    // A resting world selects the same manifolds step after step: the lists stand.
    if (!(w.islands->islands_kept() && contacts_from == contacts_selected_from_)) {
        w.narrow_phase.select_active_contacts(*w.islands, w.bodies, active_pair_ids_, manifolds_, island_manifolds_);
    }
    contacts_selected_from_ = contacts_from;
    // Kept islands keep their joints: the joints, their states and their bodies are as the last
    // selection found them.
    const bool joints_kept = w.islands->islands_kept() && joints_selected_for_ == w.islands &&
                             joints_selected_from_ == &w.impulse_joints;
    if (!joints_kept) w.impulse_joints.select_active_interactions(*w.islands, w.bodies, island_joints_);
    joints_selected_for_ = w.islands;
    joints_selected_from_ = &w.impulse_joints;
}

void PhysicsPipeline::compute_forces(StepWorld& w, Vec2 gravity) {
    for (const RigidBodyHandle handle : w.islands->active_dynamic_bodies()) {
        w.bodies.index_mut_internal(handle).update_effective_force(gravity);
    }
}

void PhysicsPipeline::solve_islands(StepWorld& w, const StepParameters& settings, const StepContext& step,
                                    FusedBodyStages* fused) {
    const ScopedTimer timer(perf_counters.stages.solver_time, perf_counters.enabled);
    const std::size_t count = w.islands->num_islands();
    // Denormals would slow the solver down by orders of magnitude; the host's mode comes back after.
    const auto ftz = FlushToZeroDenormalsAreZeroFlags::flush_denormal_to_zero();
    for (std::size_t i = 0; i < count; ++i) {
        // The one island of a world without awake bodies is empty: there is nothing to solve.
        if (w.islands->active_island(i).empty()) continue;
        island_solver_.init_and_solve(i, settings, step, w, manifolds_, island_manifolds_[i], island_joints_[i], fused);
    }
}

void PhysicsPipeline::raise_contact_force_events(StepWorld& w, const StepContext& step) {
    // A handler that ignores every event is sent none: the colliders are not read for it.
    if (typeid(w.events) == typeid(DefaultEventHandler)) return;
    // Impulses over the span, with the near-zero guard the events share with the narrow phase
    // (not the exact-zero one of `step.inv_dt`).
    const Real dt = step.dt;
    const Real inv_dt = inv(dt);
    const auto pairs = w.narrow_phase.contact_graph().graph.raw_edges();
    for (const std::uint32_t id : active_pair_ids_) {
        const ContactPair& pair = vistel2d::checked_at(pairs, id).weight;
        // The smaller threshold of the two colliders; a NaN one is ignored.
        const Real threshold = std::fmin(contact_force_event_threshold(w.colliders.index(pair.collider1)),
                                         contact_force_event_threshold(w.colliders.index(pair.collider2)));
        if (!(threshold < vistel2d::REAL_MAX)) continue;
        const Real magnitude = pair.total_impulse_magnitude() * inv_dt;
        if (magnitude > threshold) w.events.handle_contact_force_event(dt, w.bodies, w.colliders, pair, magnitude);
    }
}

void PhysicsPipeline::clamp_fast_bodies(StepWorld& w, CCDSolver& ccd_solver, const StepParameters& settings,
                                        const StepContext& step, const FusedBodyStages* fused) {
    if (settings.ccd_substep_limit == 0 || w.islands->active_dynamic_bodies().empty()) return;
    const ScopedTimer timer(perf_counters.stages.ccd_time, perf_counters.enabled);
    const Real dt = step.dt;
    const bool any_fast =
        fused != nullptr ? fused->any_fast : ccd_solver.update_ccd_active_flags(*w.islands, w.bodies, dt, false);
    if (!any_fast) return;
    const ImpactPrediction impacts = ccd_solver.predict_impacts_at_next_positions(dt, w.view(), w.events);
    ccd_solver.clamp_motions(dt, w.bodies, impacts);
}

void PhysicsPipeline::write_final_poses(StepWorld& w) {
    std::vector<ColliderHandle>& moved = collision_detection_.modified_colliders();
    for (const auto list : {w.islands->active_dynamic_bodies(), w.islands->active_kinematic_bodies()}) {
        for (const RigidBodyHandle handle : list) {
            RigidBody& body = w.bodies.index_mut_internal(handle);
            body.pos.position = body.pos.next_position;
            update_positions(body.colliders, w.colliders, moved, body.pos.position);
        }
    }
}

void PhysicsPipeline::update_world_mass_properties(StepWorld& w, SteppedBodyVisitor* stepped) {
    for (const RigidBodyHandle handle : w.islands->active_dynamic_bodies()) {
        RigidBody& body = w.bodies.index_mut_internal(handle);
        body.update_world_mass_properties();
        if (stepped != nullptr) stepped->visit(handle, body);
    }
}

}  // namespace dravik2d
