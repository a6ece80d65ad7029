#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dravik2d/src/data/counters.hpp"
#include "dravik2d/src/data/graph.hpp"
#include "dravik2d/src/dynamics/ccd/ccd_solver.hpp"
#include "dravik2d/src/dynamics/solver/island_solver.hpp"
#include "dravik2d/src/dynamics/step_context.hpp"
#include "dravik2d/src/dynamics/step_parameters.hpp"
#include "dravik2d/src/pipeline/collision_detection.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_pipeline.hpp"
#include "dravik2d/src/pipeline/step_world.hpp"

namespace dravik2d {

// Shown each active dynamic body at the end of a step, in the walk that brings its world mass
// properties up to date: a caller that reads the moved bodies (their poses, say) reads each one
// there, while its record is in cache, instead of in a walk of its own.
class SteppedBodyVisitor {
public:
    virtual ~SteppedBodyVisitor() = default;
    virtual void visit(RigidBodyHandle handle, const RigidBody& body) = 0;
};

// Advances a world by one time step. It holds no simulation state, only its performance
// counters and buffers reused from step to step (with the island solver's), so that a step in
// steady state allocates nothing.
class PhysicsPipeline {
public:
    // Enabled: each step resets them, counts its substeps and times its stages.
    Counters perf_counters;

    PhysicsPipeline() = default;

    // One step of `parameters.timestep`: consumes the edits recorded in the stores since the last
    // step, detects collisions, then per continuous-collision substep moves the kinematic bodies,
    // builds the islands, solves them, raises contact-force events, clamps fast bodies at their
    // first impact, makes the next poses current and detects collisions again for the colliders
    // that moved; last, the active bodies' world mass properties are brought up to date. The
    // query pipeline, when given, follows the colliders; `stepped`, when given, sees each active
    // dynamic body as that last walk leaves it.
    void step(Vec2 gravity, const StepParameters& parameters, IslandManager& islands, BroadPhase& broad_phase,
              NarrowPhase& narrow_phase, RigidBodySet& bodies, ColliderSet& colliders,
              ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints, CCDSolver& ccd_solver,
              QueryPipeline* query_pipeline, PhysicsHooks& hooks, EventHandler& events,
              SteppedBodyVisitor* stepped = nullptr);

private:
    // The stages of a step, in order.
    void wake_up_queued_bodies(StepWorld& world);
    void run_multibody_kinematics(StepWorld& world);
    void run_substeps(StepWorld& world, CCDSolver& ccd_solver, Vec2 gravity, const StepParameters& settings);
    void update_world_mass_properties(StepWorld& world, SteppedBodyVisitor* stepped);

    // The stages of a continuous-collision substep, `step`, in order.
    void advance_kinematic_bodies(StepWorld& world, const StepContext& step);
    void build_islands(StepWorld& world, const StepParameters& settings, const StepContext& step);
    void compute_forces(StepWorld& world, Vec2 gravity);
    // With `fused`, the island solves do those body stages (`compute_forces` did not run, and
    // `clamp_fast_bodies` takes the CCD flags as they left them).
    void solve_islands(StepWorld& world, const StepParameters& settings, const StepContext& step,
                       FusedBodyStages* fused);
    void raise_contact_force_events(StepWorld& world, const StepContext& step);
    void clamp_fast_bodies(StepWorld& world, CCDSolver& ccd_solver, const StepParameters& settings,
                           const StepContext& step, const FusedBodyStages* fused);
    void write_final_poses(StepWorld& world);

    CollisionDetection collision_detection_;
    // The bodies queued for waking by joint edits.
    std::vector<RigidBodyHandle> wake_up_;
    // Contact-graph edges of the pairs with active manifolds, read by the contact-force events, and
    // those manifolds; both replaced by each selection.
    std::vector<std::uint32_t> active_pair_ids_;
    std::vector<ContactManifold*> manifolds_;
    // Per island, positions in `manifolds_` and joint edges; grown to the island count, never shrunk.
    std::vector<std::vector<std::size_t>> island_manifolds_;
    std::vector<std::vector<EdgeIndex>> island_joints_;
    // What the lists of the last contact selection were made from. They stand while the islands
    // are kept and the contact graph, the binding pairs and what the selection reads of them stand.
    struct ContactsSelectedFrom {
        const IslandManager* islands = nullptr;
        const NarrowPhase* narrow_phase = nullptr;
        std::uint64_t structure_changes = 0;
        std::uint64_t binding_changes = 0;
        std::uint64_t selection_changes = 0;

        bool operator==(const ContactsSelectedFrom&) const = default;
    };
    ContactsSelectedFrom contacts_selected_from_;
    // The world whose joints `island_joints_` lists.
    const IslandManager* joints_selected_for_ = nullptr;
    const ImpulseJointSet* joints_selected_from_ = nullptr;
    // Islands are solved one after the other and nothing but storage survives a solve: one
    // solver serves them all, its buffers sized by the largest island. A solver per island index
    // kept a set of buffers each and grew them again whenever the search dealt out the islands
    // in another order.
    IslandSolver island_solver_;

    // The world validator compares the kept selections and lanes with fresh ones
    // (pipeline/kept_caches.hpp).
    friend struct KeptCacheCheck;
};

}  // namespace dravik2d
