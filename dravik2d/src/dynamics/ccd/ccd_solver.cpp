#include "dravik2d/src/dynamics/ccd/ccd_solver.hpp"

#include <cmath>

#include "dravik2d/src/geometry/collision_event.hpp"
#include "dravik2d/src/geometry/pair_filters.hpp"
#include "dravik2d/src/pipeline/query_pipeline/collider_aabb_generators.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

const ColliderParent& parent_of(const Collider& collider) {
    if (!collider.parent) vistel2d::fatal("Could not find the ColliderParent component.");
    return *collider.parent;
}

// Pairs on one body, or between two colliders fixed in the world, never collide.
bool same_parent_or_none(const Collider& a, const Collider& b) {
    if (!a.parent || !b.parent) return !a.parent && !b.parent;
    return a.parent->handle == b.parent->handle;
}

// Where the body would be after dt along its integrated velocity under its forces.
Iso2 predicted_pose(const RigidBody& body, Real dt) {
    return body.pos.integrate_forces_and_velocities(dt, body.forces, body.integrated_velocity, body.mass_props);
}

const RigidBody* parent_body_or_null(const RigidBodySet& bodies, const Collider& collider) {
    return collider.parent ? bodies.get(collider.parent->handle) : nullptr;
}

// The narrow phase's own filters beyond the colliders' parents: a pair it gives no contacts
// can have no impact either. A joint is looked up only between two bodies.
bool may_touch(const Collider& c1, const RigidBody* body1, const Collider& c2, const RigidBody* body2,
               const WorldPartsView& world, bool any_joint) {
    if (!pair_types_and_groups_match(c1, body1, c2, body2)) return false;
    return !any_joint || body1 == nullptr || body2 == nullptr ||
           !joints_forbid_contacts(world.impulse_joints, world.multibody_joints, c1.parent->handle, c2.parent->handle);
}

}  // namespace

void CCDSolver::gather_bounds(const WorldPartsView& world) {
    const RigidBodySet& bodies = world.bodies;
    bounds_ = {Reach{}, true};
    for (const auto& [handle, collider] : world.colliders.iter_enabled()) {
        const Real thickness = collider.shape->ccd_thickness();
        // A parent that is gone is fatal here as in the tree's rebuild, which may not run.
        const RigidBody* body = collider.parent ? &bodies.index(collider.parent->handle) : nullptr;
        const Real speed = body != nullptr ? body->ccd.max_point_velocity(body->integrated_velocity) : 0.0f;
        // A finite speed has finite parts: the groups' velocity boxes and turns are finite too.
        bounds_.finite = bounds_.finite && std::isfinite(thickness) && std::isfinite(speed);
        // Once a value is not finite the bounds are not used, so plain comparisons serve.
        bounds_.all.thickness = thickness < bounds_.all.thickness ? thickness : bounds_.all.thickness;
        bounds_.all.speed = speed > bounds_.all.speed ? speed : bounds_.all.speed;
    }
}

template <class Generator>
void CCDSolver::rebuild_swept_tree(const Generator& generator, const WorldPartsView& world) {
    const RigidBodySet& bodies = world.bodies;
    const ColliderSet& colliders = world.colliders;
    full_tree_ = !lazy_tree_.rebuild(generator, swept_tree_.dilation_factor(), vistel2d::CenterDataSplitter{true},
                                     [&](ColliderHandle handle) {
                                         const Collider& collider = colliders.index(handle);
                                         return Reach::of(collider, parent_body_or_null(bodies, collider));
                                     });
    if (full_tree_) swept_tree_.update_with_generator(generator);
}

template <class F>
void CCDSolver::walk_swept_tree(const Aabb& box, const Reach* reach, Real dt, const WorldPartsView& world,
                                F&& callback) {
    if (pending_boxes_ == SweptBoxes::ToNextPose) {
        rebuild_swept_tree(SweptAabbWithNextPosition(world.bodies, world.colliders), world);
    } else if (pending_boxes_ == SweptBoxes::ToPredictedPose) {
        rebuild_swept_tree(SweptAabbWithPredictedPosition(world.bodies, world.colliders, pending_dt_), world);
    }
    pending_boxes_ = SweptBoxes::Built;
    if (full_tree_) {
        swept_tree_.colliders_with_aabb_intersecting_aabb(box, callback);
    } else if (reach != nullptr && bounds_.finite) {
        lazy_tree_.walk_intersecting(
            box, [&](const Reach& group) { return !Reach::apart(*reach, group, dt); }, callback);
    } else {
        lazy_tree_.walk_intersecting(box, callback);
    }
}

bool CCDSolver::first_visit(ColliderHandle c1, ColliderHandle c2, const Collider& collider2,
                            const RigidBodySet& bodies) {
    // Only the colliders of fast bodies query the tree: a pair whose second side is on no fast
    // body is met from the first side alone, once, and needs no record.
    const RigidBody* body2 = parent_body_or_null(bodies, collider2);
    if (body2 == nullptr || !body2->ccd.ccd_active) return true;
    return seen_pairs_.insert(c1.index.slot, c2.index.slot);
}

inline bool CCDSolver::first_seed_visit(ColliderHandle c1, ColliderHandle c2, const RigidBody* body2) {
    if (body2 == nullptr || !body2->ccd.ccd_active) return true;
    const std::uint32_t slot1 = c1.index.slot;
    const std::uint32_t slot2 = c2.index.slot;
    const std::uint32_t walk2 = slot2 < walk_of_slot_.size() ? walk_of_slot_[slot2] : 0;
    if (walk2 == 0) {
        // The second side walks later, if at all: it will look in this walk's record.
        const std::uint32_t listed = static_cast<std::uint32_t>(met_later_.size()) - seed_walks_.back().first_met;
        if (listed < LISTED_PER_WALK) {
            met_later_.push_back(slot2);
        } else {
            seen_pairs_.insert(slot1, slot2);
        }
        return true;
    }
    // The second side walked earlier: the pair was met iff that walk recorded this side.
    const std::uint32_t begin = seed_walks_[walk2 - 1].first_met;
    const std::uint32_t end =
        walk2 < seed_walks_.size() ? seed_walks_[walk2].first_met : static_cast<std::uint32_t>(met_later_.size());
    for (std::uint32_t i = begin; i < end; ++i) {
        if (met_later_[i] == slot1) return false;
    }
    return end - begin < LISTED_PER_WALK || !seen_pairs_.contains(slot1, slot2);
}

bool CCDSolver::update_ccd_active_flags(const IslandManager& islands, RigidBodySet& bodies, Real dt,
                                        bool include_forces) {
    bool any_fast = false;
    for (const RigidBodyHandle handle : islands.active_dynamic_bodies()) {
        const bool fast = bodies.index_mut_internal(handle).update_ccd_active(dt, include_forces);
        any_fast = any_fast || fast;
    }
    return any_fast;
}

std::optional<Real> CCDSolver::find_first_impact(Real dt, const WorldPartsView& world) {
    const RigidBodySet& bodies = world.bodies;
    const ColliderSet& colliders = world.colliders;
    pending_boxes_ = SweptBoxes::ToPredictedPose;
    pending_dt_ = dt;
    gather_bounds(world);
    any_joint_ = any_joint(world.impulse_joints, world.multibody_joints);
    seen_pairs_.clear();
    const vistel2d::QueryDispatcher& dispatcher = swept_tree_.query_dispatcher();
    Real min_toi = dt;

    for (const RigidBodyHandle handle : world.islands->active_dynamic_bodies()) {
        const RigidBody& body = bodies.index(handle);
        if (!body.ccd.ccd_active) continue;
        const Iso2 predicted = predicted_pose(body, dt);
        for (const ColliderHandle handle1 : body.colliders.handles) {
            const Collider& collider1 = colliders.index(handle1);
            const ColliderParent& parent = parent_of(collider1);
            if (collider1.is_sensor) continue;
            const Reach reach1 = Reach::of(collider1, &body);
            if (bounds_.rules_out(reach1, min_toi)) continue;
            const Aabb swept = collider1.compute_swept_aabb(predicted * parent.pos_wrt_parent);
            // The end of the span only comes closer during the walk.
            walk_swept_tree(swept, &reach1, min_toi, world, [&](ColliderHandle handle2) {
                if (handle2 == handle1) return true;
                const Collider& collider2 = colliders.index(handle2);
                if (!first_visit(handle1, handle2, collider2, bodies)) return true;
                if (same_parent_or_none(collider1, collider2) || collider2.is_sensor) return true;
                const RigidBody* body2 = parent_body_or_null(bodies, collider2);
                if (!GroupMembership::test(collider1.solver_groups, collider2.solver_groups) ||
                    !may_touch(collider1, &body, collider2, body2, world, any_joint_)) {
                    return true;
                }
                const auto entry =
                    TOIEntry::try_from_colliders(dispatcher, handle1, handle2, collider1, collider2, &body, body2,
                                                 std::nullopt, std::nullopt, 0.0f, min_toi, world.narrow_phase);
                // A NaN time is ignored.
                if (entry) min_toi = std::fmin(min_toi, entry->time_of_impact);
                return true;
            });
        }
    }
    if (min_toi < dt) return min_toi;
    return std::nullopt;
}

void CCDSolver::seed_impacts(Real dt, const RigidBody& body, const WorldPartsView& world) {
    const vistel2d::QueryDispatcher& dispatcher = swept_tree_.query_dispatcher();
    std::optional<Iso2> predicted;
    for (const ColliderHandle handle1 : body.colliders.handles) {
        const Collider& collider1 = world.colliders.index(handle1);
        const ColliderParent& parent = parent_of(collider1);
        // Its walk would only find pairs that the closing-speed bound rejects; the pairs it would
        // have marked seen are rejected as well from their other side.
        const Reach reach1 = Reach::of(collider1, &body);
        if (bounds_.rules_out(reach1, dt)) continue;
        if (!predicted) predicted = predicted_pose(body, dt);
        const std::uint32_t slot1 = handle1.index.slot;
        if (slot1 >= walk_of_slot_.size()) walk_of_slot_.resize(slot1 + 1, 0);
        seed_walks_.push_back({slot1, static_cast<std::uint32_t>(met_later_.size())});
        walk_of_slot_[slot1] = static_cast<std::uint32_t>(seed_walks_.size());
        const RigidBody* body1 = world.bodies.get(parent.handle);
        const Aabb swept = collider1.compute_swept_aabb(*predicted * parent.pos_wrt_parent);
        walk_swept_tree(swept, &reach1, dt, world, [&](ColliderHandle handle2) {
            if (handle2 == handle1) return true;
            const Collider& collider2 = world.colliders.index(handle2);
            const RigidBody* body2 = parent_body_or_null(world.bodies, collider2);
            if (!first_seed_visit(handle1, handle2, body2)) return true;
            if (same_parent_or_none(collider1, collider2)) return true;
            // A parent that is gone is fatal: "No element at index".
            if (body1 == nullptr) world.bodies.index(parent.handle);
            if (collider2.parent && body2 == nullptr) world.bodies.index(collider2.parent->handle);
            if (!may_touch(collider1, body1, collider2, body2, world, any_joint_)) return true;
            const auto entry =
                TOIEntry::try_from_colliders(dispatcher, handle1, handle2, collider1, collider2, body1, body2,
                                             std::nullopt, std::nullopt, 0.0f, dt, world.narrow_phase);
            if (entry && entry->time_of_impact <= dt) impacts_.push({*entry});
            return true;
        });
    }
}

void CCDSolver::freeze_with_joined(RigidBodyHandle handle, Real time, const WorldPartsView& world) {
    // A body stopped while the bodies pinned to it move on would tear its joints apart: the fast
    // bodies joined to it stop at the same time (slow ones move too little to matter).
    joined_to_freeze_.assign(1, handle);
    while (!joined_to_freeze_.empty()) {
        const RigidBodyHandle next = joined_to_freeze_.back();
        joined_to_freeze_.pop_back();
        if (frozen_.get(next) != nullptr) continue;
        frozen_.insert_or_assign(next, time);
        const ColliderList& attached = world.bodies.index(next).colliders.handles;
        colliders_to_check_.insert(colliders_to_check_.end(), attached.begin(), attached.end());
        world.impulse_joints.attached_enabled_joints(
            next, [&](RigidBodyHandle body1, RigidBodyHandle body2, ImpulseJointHandle, const ImpulseJoint&) {
                const RigidBodyHandle other = body1 == next ? body2 : body1;
                const RigidBody* body = world.bodies.get(other);
                if (body != nullptr && body->ccd.ccd_active && frozen_.get(other) == nullptr) {
                    joined_to_freeze_.push_back(other);
                }
            });
    }
}

void CCDSolver::queue_impacts_with_frozen(Real time, Real dt, const WorldPartsView& world) {
    const vistel2d::QueryDispatcher& dispatcher = swept_tree_.query_dispatcher();
    for (const ColliderHandle handle1 : colliders_to_check_) {
        const Collider& collider1 = world.colliders.index(handle1);
        const ColliderParent& parent = parent_of(collider1);
        const Iso2 next = world.bodies.index(parent.handle).pos.next_position * parent.pos_wrt_parent;
        const Aabb swept = collider1.compute_swept_aabb(next);
        // No group is passed over: these impacts start later, and a side may be frozen.
        walk_swept_tree(swept, nullptr, dt, world, [&](ColliderHandle handle2) {
            const Collider& collider2 = world.colliders.index(handle2);
            if (same_parent_or_none(collider1, collider2)) return true;
            const RigidBody* body1 = parent_body_or_null(world.bodies, collider1);
            const RigidBody* body2 = parent_body_or_null(world.bodies, collider2);
            if (!may_touch(collider1, body1, collider2, body2, world, any_joint_)) return true;
            const Real* frozen1 = body1 != nullptr ? frozen_.get(collider1.parent->handle) : nullptr;
            const Real* frozen2 = body2 != nullptr ? frozen_.get(collider2.parent->handle) : nullptr;
            // Only a fast body still moving can run into the frozen one.
            const bool moving1 = body1 != nullptr && body1->ccd.ccd_active && frozen1 == nullptr;
            const bool moving2 = body2 != nullptr && body2->ccd.ccd_active && frozen2 == nullptr;
            if (!moving1 && !moving2) return true;
            const auto entry = TOIEntry::try_from_colliders(
                dispatcher, handle1, handle2, collider1, collider2, body1, body2,
                frozen1 != nullptr ? std::optional(*frozen1) : std::nullopt,
                frozen2 != nullptr ? std::optional(*frozen2) : std::nullopt, time, dt, world.narrow_phase);
            if (entry) impacts_.push({*entry});
            return true;
        });
    }
}

ImpactPrediction CCDSolver::predict_impacts_at_next_positions(Real dt, const WorldPartsView& world,
                                                              EventHandler& events) {
    const RigidBodySet& bodies = world.bodies;
    pending_boxes_ = SweptBoxes::ToNextPose;
    gather_bounds(world);
    any_joint_ = any_joint(world.impulse_joints, world.multibody_joints);
    frozen_.clear();
    impacts_.clear();
    seen_pairs_.clear();
    for (const SeedWalk& walk : seed_walks_) walk_of_slot_[walk.slot] = 0;
    seed_walks_.clear();
    met_later_.clear();
    intersections_.clear();

    for (const RigidBodyHandle handle : world.islands->active_dynamic_bodies()) {
        const RigidBody& body = bodies.index(handle);
        if (body.ccd.ccd_active) seed_impacts(dt, body, world);
    }
    if (impacts_.empty()) return ImpactPrediction::no_impact();

    // Earliest impact first: a body stops at its first one, and a stopped body may stop others.
    while (const std::optional<QueuedImpact> next = impacts_.pop()) {
        const TOIEntry& toi = next->entry;
        if (!(toi.time_of_impact <= dt)) vistel2d::fatal("assertion failed: toi.toi <= dt");
        const auto to_freeze = [&](const std::optional<RigidBodyHandle>& handle) {
            if (!handle) return false;
            const RigidBody* body = bodies.get(*handle);
            return body != nullptr && body->ccd.ccd_active && frozen_.get(*handle) == nullptr;
        };
        const bool freeze1 = to_freeze(toi.body1);
        const bool freeze2 = to_freeze(toi.body2);
        if (!freeze1 && !freeze2) continue;
        if (toi.intersection_only) {
            intersections_.push_back(toi);
            continue;
        }
        colliders_to_check_.clear();
        for (const auto& [freeze, handle] : {std::pair{freeze1, toi.body1}, std::pair{freeze2, toi.body2}}) {
            if (freeze) freeze_with_joined(*handle, toi.time_of_impact, world);
        }
        queue_impacts_with_frozen(toi.time_of_impact, dt, world);
    }
    report_crossed_sensors(world, events);
    return ImpactPrediction{&frozen_};
}

void CCDSolver::report_crossed_sensors(const WorldPartsView& world, EventHandler& events) const {
    const RigidBodySet& bodies = world.bodies;
    const ColliderSet& colliders = world.colliders;
    const vistel2d::QueryDispatcher& dispatcher = swept_tree_.query_dispatcher();
    // Where the collider stands at the end of the step: at its body's stop time when the body was
    // frozen, at its next pose otherwise.
    const auto end_pose = [&](const Collider& collider) {
        if (!collider.parent) return collider.position;
        const RigidBody& body = bodies.index(collider.parent->handle);
        const Real* stop = frozen_.get(collider.parent->handle);
        const Iso2 body_pose =
            stop != nullptr ? body.integrated_velocity.integrate(
                                  *stop, body.pos.position, body.mass_props.local_mass_properties.local_center_of_mass)
                            : body.pos.next_position;
        return body_pose * collider.parent->pos_wrt_parent;
    };
    // An unsupported pair counts as no intersection, as does one no query can place (a link thrown
    // past the range of floats), which the narrow phase sees as apart too.
    const auto intersect = [&](const Collider& c1, const Iso2& pose1, const Collider& c2, const Iso2& pose2) {
        const std::optional<Iso2> pos12 = finite_relative_pose(pose1, pose2);
        if (!pos12) return false;
        const auto result = dispatcher.intersection_test(*pos12, *c1.shape, *c2.shape);
        return result && result.value();
    };

    for (const TOIEntry& entry : intersections_) {
        const Collider& collider1 = colliders.index(entry.collider1);
        const Collider& collider2 = colliders.index(entry.collider2);
        if (!collider1.is_sensor && !collider2.is_sensor) continue;
        if (intersect(collider1, collider1.position, collider2, collider2.position) ||
            intersect(collider1, end_pose(collider1), collider2, end_pose(collider2))) {
            continue;
        }
        if (!(collider1.active_events | collider2.active_events).contains(ActiveEvents::COLLISION_EVENTS)) continue;
        // Crossed within the step, touched at neither end: the narrow phase saw nothing.
        const CollisionEventFlags flags = CollisionEventFlags::SENSOR;
        events.handle_collision_event(bodies, colliders, CollisionEvent::begin(entry.collider1, entry.collider2, flags),
                                      nullptr);
        events.handle_collision_event(bodies, colliders, CollisionEvent::end(entry.collider1, entry.collider2, flags),
                                      nullptr);
    }
}

void CCDSolver::clamp_motions(Real dt, RigidBodySet& bodies, const ImpactPrediction& impacts) const {
    if (impacts.is_no_impact()) return;
    for (const auto& [handle, stop_time] : *impacts.stop_times) {
        RigidBody& body = bodies.index_mut_internal(handle);
        const Real inv_speed = inv(body.ccd.max_point_velocity(body.integrated_velocity));
        // NaN sides are ignored: a frozen body still advances by 15% of its thickness.
        const Real min_toi = std::fmin(body.ccd.ccd_thickness * 0.15f * inv_speed, dt);
        body.pos.next_position =
            body.integrated_velocity.integrate(std::fmax(stop_time, min_toi), body.pos.position,
                                               body.mass_props.local_mass_properties.local_center_of_mass);
    }
}

}  // namespace dravik2d
