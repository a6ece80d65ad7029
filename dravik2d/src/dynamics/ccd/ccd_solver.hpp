#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/ccd/toi_entry.hpp"
#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/event_handler_interface.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "dravik2d/src/geometry/world_parts.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_pipeline.hpp"
#include "dravik2d/src/utils/unordered_pair_set.hpp"
#include "vistel2d/src/partitioning/qbvh/lazy_qbvh.hpp"
#include "vistel2d/src/utils/binary_heap.hpp"
#include "vistel2d/src/utils/dense_hash_map.hpp"

namespace dravik2d {

// The time at which each fast body must stop in the current step.
using StopTimes = vistel2d::DenseHashMap<RigidBodyHandle, Real, HandleHash<RigidBodyHandle>>;

// What `CCDSolver::predict_impacts_at_next_positions` found: the stop times of the bodies to
// freeze, or no impact at all. The stop times belong to the solver that made the prediction and
// are valid until its next prediction.
struct ImpactPrediction {
    const StopTimes* stop_times = nullptr;

    static ImpactPrediction no_impact() { return {}; }
    bool is_no_impact() const { return stop_times == nullptr; }
};

// Continuous collision detection: keeps fast, thin bodies (those with `ccd_enabled`) from
// tunnelling through others. Before a solve it finds the first time of impact, at which the step
// may cut a substep; after a solve it predicts the impacts of the new motions and moves each fast
// body's next pose back to its first impact. Times of impact come from nonlinear shape casts
// over a tree of swept collider boxes, rebuilt by every query that walks it.
//
// Its lists keep their storage between calls, so a steady state allocates nothing.
class CCDSolver {
public:
    // An empty tree, a default dispatcher of its own and empty lists.
    CCDSolver() = default;

    // Sets `ccd_active` on every active dynamic body with `ccd_enabled` that moves more than a
    // tenth of its thickness within dt; true when any does. With forces the test compares the
    // speeds after one step of forces with that length instead (forces not divided by the mass,
    // speeds not multiplied by dt). A stale handle in the active list is fatal.
    bool update_ccd_active_flags(const IslandManager& islands, RigidBodySet& bodies, Real dt, bool include_forces);

    // The earliest time of impact in [0, dt) of a fast body's non-sensor collider, moving with
    // its body's integrated velocity and forces, against any other collider it may touch; none
    // when nothing is hit before dt. Only pairs the narrow phase would give contacts count: not
    // the bodies a joint keeps from colliding, nor pairs their collision types or groups exclude.
    // The world's island manager must be given.
    std::optional<Real> find_first_impact(Real dt, const WorldPartsView& world);
    // The same with the parts given one by one.
    std::optional<Real> find_first_impact(Real dt, const IslandManager& islands, const RigidBodySet& bodies,
                                          const ColliderSet& colliders, const ImpulseJointSet& impulse_joints,
                                          const MultibodyJointSet& multibody_joints, const NarrowPhase& narrow_phase) {
        return find_first_impact(dt, {&islands, bodies, colliders, impulse_joints, multibody_joints, narrow_phase});
    }

    // The impacts of the fast bodies on their way to their next poses, earliest first, over the
    // same pairs as `find_first_impact`: each fast body stops at its first impact, together with
    // the fast bodies joined to it by enabled impulse joints (so that the joints still hold), and
    // the bodies that would hit a stopped one from then on are stopped in turn. A sensor crossed
    // entirely within the step, touched at neither end of it, gets a Begin and an End event
    // (flagged SENSOR) when either collider asks for them. The world's island manager must be given.
    ImpactPrediction predict_impacts_at_next_positions(Real dt, const WorldPartsView& world, EventHandler& events);
    // The same with the parts given one by one.
    ImpactPrediction predict_impacts_at_next_positions(Real dt, const IslandManager& islands,
                                                       const RigidBodySet& bodies, const ColliderSet& colliders,
                                                       const ImpulseJointSet& impulse_joints,
                                                       const MultibodyJointSet& multibody_joints,
                                                       const NarrowPhase& narrow_phase, EventHandler& events) {
        return predict_impacts_at_next_positions(
            dt, {&islands, bodies, colliders, impulse_joints, multibody_joints, narrow_phase}, events);
    }

    // Moves each stopped body's next pose back to its stop time along its integrated velocity,
    // but never less far than 15% of its thickness (or the whole step when that is shorter).
    void clamp_motions(Real dt, RigidBodySet& bodies, const ImpactPrediction& impacts) const;

private:
    // What bounds the colliders of a group in the closing-speed bound of
    // `TOIEntry::try_from_colliders`: the thinnest of them, the fastest point of their bodies, the
    // box of their bodies' linear velocities and the fastest turn of a body's farthest point (a
    // collider without a body stands still). The default bounds no collider.
    struct Reach {
        Real thickness = vistel2d::REAL_MAX;
        Real speed = 0.0f;
        Vec2 least_velocity{vistel2d::REAL_MAX, vistel2d::REAL_MAX};
        Vec2 greatest_velocity{-vistel2d::REAL_MAX, -vistel2d::REAL_MAX};
        Real spin = 0.0f;

        static Reach of(const Collider& collider, const RigidBody* body) {
            if (body == nullptr) return {collider.shape->ccd_thickness(), 0.0f, Vec2::zeros(), Vec2::zeros(), 0.0f};
            const Vec2 v = body->integrated_velocity.linvel;
            return {collider.shape->ccd_thickness(), body->ccd.max_point_velocity(body->integrated_velocity), v, v,
                    std::fabs(body->integrated_velocity.angvel) * body->ccd.ccd_max_distance};
        }
        // Plain comparisons: the bounds are used only when every value is finite.
        static Reach merged(const Reach& a, const Reach& b) {
            const auto least = [](Real x, Real y) { return y < x ? y : x; };
            const auto greatest = [](Real x, Real y) { return y > x ? y : x; };
            return {least(a.thickness, b.thickness),
                    greatest(a.speed, b.speed),
                    {least(a.least_velocity.x, b.least_velocity.x), least(a.least_velocity.y, b.least_velocity.y)},
                    {greatest(a.greatest_velocity.x, b.greatest_velocity.x),
                     greatest(a.greatest_velocity.y, b.greatest_velocity.y)},
                    greatest(a.spin, b.spin)};
        }
        // Whether no pair of a collider bounded by `a` with one bounded by `b` could pass the
        // closing-speed bound over a span of dt.
        static bool apart(const Reach& a, const Reach& b, Real dt) {
            // The pair closes no faster than the sum of both fastest points, nor than the distance
            // of the velocity boxes' farthest corners plus both turns (the tighter for bodies
            // flying together). The margin covers the rounding of the sums in either order, so that
            // no pair this rules out would have been kept from either side.
            if (apart_by_speed(a, b, dt)) return true;
            const Real dx1 = b.greatest_velocity.x - a.least_velocity.x;
            const Real dx2 = a.greatest_velocity.x - b.least_velocity.x;
            const Real dy1 = b.greatest_velocity.y - a.least_velocity.y;
            const Real dy2 = a.greatest_velocity.y - b.least_velocity.y;
            const Real closing = Vec2{dx1 > dx2 ? dx1 : dx2, dy1 > dy2 ? dy1 : dy2}.norm() + a.spin + b.spin;
            const Real by_velocities = dt * (closing * MARGIN);
            return std::isfinite(by_velocities) && a.thickness + b.thickness > by_velocities;
        }
        // The same by the fastest points alone.
        static bool apart_by_speed(const Reach& a, const Reach& b, Real dt) {
            const Real by_speed = dt * ((a.speed + b.speed) * MARGIN);
            return std::isfinite(by_speed) && a.thickness + b.thickness > by_speed;
        }

    private:
        static constexpr Real MARGIN = 1.001f;
    };

    // What bounds every pair the tree can offer: the thinnest collider and the fastest point
    // (`all`, its velocity box left empty). Finite values only; otherwise nothing can be ruled out.
    struct PairBounds {
        Reach all;
        bool finite = false;

        // Whether no pair of a collider bounded by `reach` with any other could pass the
        // closing-speed bound of `TOIEntry::try_from_colliders` over a span of dt, whatever the other.
        bool rules_out(const Reach& reach, Real dt) const { return finite && Reach::apart_by_speed(reach, all, dt); }
    };
    // Sets `bounds_` from every enabled collider.
    void gather_bounds(const WorldPartsView& world);

    // Earliest first: the heap keeps its greatest entry on top.
    struct QueuedImpact {
        TOIEntry entry;
        bool operator>(const QueuedImpact& other) const {
            return entry.time_of_impact < other.entry.time_of_impact;
        }
    };

    // The boxes the tree is to hold in the current query. It is rebuilt at the query's first walk:
    // a query whose fast colliders are all out of reach of every other never reads it.
    enum class SweptBoxes : std::uint8_t { Built, ToNextPose, ToPredictedPose };

    // Calls `callback`(handle) for every collider whose swept box in the tree of the current query
    // meets `box`, rebuilding the tree first when it is still to be.
    // With a `reach`, the groups of colliders that cannot reach a collider bounded by it within dt
    // are passed over.
    template <class F>
    void walk_swept_tree(const Aabb& box, const Reach* reach, Real dt, const WorldPartsView& world, F&& callback);
    template <class Generator>
    void rebuild_swept_tree(const Generator& generator, const WorldPartsView& world);

    // Records the unordered pair of collider slots; false when it was recorded already.
    bool first_visit(ColliderHandle c1, ColliderHandle c2, const Collider& collider2, const RigidBodySet& bodies);
    // The seeding's form of `first_visit`, for a pair met by the walk of `c1` begun last; `body2`
    // is the parent of `c2`, null when it has none or it is gone.
    bool first_seed_visit(ColliderHandle c1, ColliderHandle c2, const RigidBody* body2);
    // Seeds the queue with the impacts of one fast body's colliders over [0, dt].
    void seed_impacts(Real dt, const RigidBody& body, const WorldPartsView& world);
    // Stops the body at `time` with every fast body joined to it, and gathers their colliders.
    void freeze_with_joined(RigidBodyHandle handle, Real time, const WorldPartsView& world);
    // Queues the impacts of the fast bodies still moving against a body frozen at `time`.
    void queue_impacts_with_frozen(Real time, Real dt, const WorldPartsView& world);
    // Raises Begin and End for the sensors crossed entirely within the step.
    void report_crossed_sensors(const WorldPartsView& world, EventHandler& events) const;

    // The dispatcher of the casts, and the tree when a swept box is not finite.
    QueryPipeline swept_tree_;
    // The tree otherwise: the walks meet the colliders in the same order, and only the parts of
    // it they reach are split.
    vistel2d::LazyQbvh<ColliderHandle, Reach> lazy_tree_;
    bool full_tree_ = false;
    SweptBoxes pending_boxes_ = SweptBoxes::Built;
    // False when the world of the current query has no joint, so that no pair looks its bodies up
    // in the joint sets.
    bool any_joint_ = false;
    // The span of `SweptBoxes::ToPredictedPose`.
    Real pending_dt_ = 0.0f;
    // Unordered pairs of collider slots already met.
    UnorderedPairSet seen_pairs_;
    // The seeding's walks in order, each with the colliders of fast bodies it met that had not
    // walked yet: only a later walk of one of those can meet the pair again, and it looks in the
    // list of the earlier walk. Past `LISTED_PER_WALK` a walk's pairs go to `seen_pairs_`, so that
    // no look-up scans far.
    struct SeedWalk {
        std::uint32_t slot;
        std::uint32_t first_met;
    };
    static constexpr std::uint32_t LISTED_PER_WALK = 16;
    std::vector<SeedWalk> seed_walks_;
    std::vector<std::uint32_t> met_later_;
    // Per collider slot, 1 + the index of its walk in `seed_walks_`; 0 when it has not walked.
    std::vector<std::uint32_t> walk_of_slot_;
    StopTimes frozen_;
    vistel2d::BinaryHeap<QueuedImpact> impacts_;
    std::vector<TOIEntry> intersections_;
    std::vector<ColliderHandle> colliders_to_check_;
    std::vector<RigidBodyHandle> joined_to_freeze_;
    PairBounds bounds_;
};

}  // namespace dravik2d
