#pragma once

#include <cstddef>

#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"

// Sources of (collider handle, box) pairs from which a collider tree is rebuilt whole. Each walks
// the enabled colliders in slot order; its size hint is the number of colliders.

namespace dravik2d {

namespace collider_aabb_detail {

// Calls `callback`(handle, box) for each enabled collider: the box swept from its pose to
// `end_pose`(parent body) × its pose on the parent, or its current box without a parent.
template <class EndPose, class F>
void visit_swept_aabbs(const RigidBodySet& bodies, const ColliderSet& colliders, const EndPose& end_pose,
                       F& callback) {
    for (const auto& [handle, collider] : colliders.iter_enabled()) {
        if (!collider.parent) {
            callback(handle, collider.compute_aabb());
            continue;
        }
        const RigidBody& body = bodies.index(collider.parent->handle);
        callback(handle, collider.compute_swept_aabb(end_pose(body) * collider.parent->pos_wrt_parent));
    }
}

}  // namespace collider_aabb_detail

// Each collider's box at its current pose.
class CurrentAabb {
public:
    explicit CurrentAabb(const ColliderSet& colliders) : colliders_(colliders) {}

    std::size_t size_hint() const { return colliders_.len(); }
    template <class F>
    void visit_pairs(F&& callback) const {
        for (const auto& [handle, collider] : colliders_.iter_enabled()) callback(handle, collider.compute_aabb());
    }

private:
    const ColliderSet& colliders_;
};

// For a collider with a parent, the box swept from its pose to where the parent's next pose puts
// it; the current box otherwise. A parent that is gone is fatal: "No element at index".
class SweptAabbWithNextPosition {
public:
    SweptAabbWithNextPosition(const RigidBodySet& bodies, const ColliderSet& colliders)
        : bodies_(bodies), colliders_(colliders) {}

    std::size_t size_hint() const { return colliders_.len(); }
    template <class F>
    void visit_pairs(F&& callback) const {
        collider_aabb_detail::visit_swept_aabbs(
            bodies_, colliders_, [](const RigidBody& body) { return body.pos.next_position; }, callback);
    }

private:
    const RigidBodySet& bodies_;
    const ColliderSet& colliders_;
};

// As `SweptAabbWithNextPosition`, with the parent's pose predicted over `dt` from its velocity and
// the forces on it.
class SweptAabbWithPredictedPosition {
public:
    SweptAabbWithPredictedPosition(const RigidBodySet& bodies, const ColliderSet& colliders, Real dt)
        : bodies_(bodies), colliders_(colliders), dt_(dt) {}

    std::size_t size_hint() const { return colliders_.len(); }
    template <class F>
    void visit_pairs(F&& callback) const {
        const Real dt = dt_;
        collider_aabb_detail::visit_swept_aabbs(
            bodies_, colliders_,
            [dt](const RigidBody& body) { return body.predict_position_using_velocity_and_forces(dt); }, callback);
    }

private:
    const RigidBodySet& bodies_;
    const ColliderSet& colliders_;
    Real dt_;
};

}  // namespace dravik2d
