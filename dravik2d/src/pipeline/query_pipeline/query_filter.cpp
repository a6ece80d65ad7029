#include "dravik2d/src/pipeline/query_pipeline/query_filter.hpp"

namespace dravik2d {

bool QueryFilter::test(const RigidBodySet& bodies, ColliderHandle handle, const Collider& collider) const {
    if (exclude_collider && *exclude_collider == handle) return false;
    if (exclude_rigid_body && collider.parent && collider.parent->handle == *exclude_rigid_body) return false;
    if (groups && !GroupMembership::test(*groups, collider.collision_groups)) return false;

    if (!flags.is_empty()) {
        if (flags.contains(QueryFilterFlags::EXCLUDE_SENSORS) && collider.is_sensor) return false;
        if (flags.contains(QueryFilterFlags::EXCLUDE_SOLIDS) && !collider.is_sensor) return false;
        // A collider without a parent stands still in the world, as a fixed body does.
        if (flags.contains(QueryFilterFlags::EXCLUDE_FIXED) && !collider.parent) return false;
        // A parent that is gone tells nothing about the body type.
        const RigidBody* parent = collider.parent ? bodies.get(collider.parent->handle) : nullptr;
        if (parent != nullptr) {
            const RigidBodyType type = parent->body_type;
            if (flags.contains(QueryFilterFlags::EXCLUDE_FIXED) && type == RigidBodyType::Fixed) return false;
            if (flags.contains(QueryFilterFlags::EXCLUDE_KINEMATIC) && is_kinematic(type)) return false;
            if (flags.contains(QueryFilterFlags::EXCLUDE_DYNAMIC) && type == RigidBodyType::Dynamic) return false;
        }
    }

    if (predicate) return (*predicate)(handle, collider);
    return true;
}

}  // namespace dravik2d
