#include "dravik2d/src/geometry/collider_attachment.hpp"

#include <cmath>

#include "dravik2d/src/geometry/collider_set.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

const ColliderParent& parent_of(const Collider& collider) {
    if (!collider.parent) vistel2d::fatal("Could not find the ColliderParent component.");
    return *collider.parent;
}

}  // namespace

void attach_collider(RigidBodyColliders& colliders, RigidBodyChanges& changes, RigidBodyCcd& ccd,
                     RigidBodyMassProps& mass_props, const RigidBodyPosition& pos, ColliderHandle handle,
                     Iso2& collider_position, const ColliderParent& parent, const vistel2d::Shape& shape,
                     const ColliderMassProps& mass_source) {
    changes |= RigidBodyChanges::MODIFIED | RigidBodyChanges::COLLIDERS;
    collider_position = pos.position * parent.pos_wrt_parent;
    // A NaN thickness or distance is ignored.
    ccd.ccd_thickness = std::fmin(ccd.ccd_thickness, shape.ccd_thickness());
    const vistel2d::BoundingSphere sphere = shape.compute_bounding_sphere(parent.pos_wrt_parent);
    ccd.ccd_max_distance = std::fmax(ccd.ccd_max_distance, sphere.center.norm() + sphere.radius);
    const MassProperties props = mass_source.mass_properties(shape).transform_by(parent.pos_wrt_parent);
    colliders.handles.push_back(handle);
    mass_props.local_mass_properties += props;
    mass_props.update_world_mass_properties(pos.position);
}

void update_positions(const RigidBodyColliders& attached, ColliderSet& colliders,
                      std::vector<ColliderHandle>& modified_colliders, const Iso2& parent_pose) {
    for (const ColliderHandle handle : attached.handles) {
        Collider& collider = colliders.index_mut_internal(handle);
        const Iso2 new_position = parent_pose * parent_of(collider).pos_wrt_parent;
        // Queued in the caller's list; the MODIFIED flag itself is left as it is.
        if (!collider.changes.contains(ColliderChanges::MODIFIED)) modified_colliders.push_back(handle);
        collider.changes |= ColliderChanges::POSITION;
        collider.position = new_position;
    }
}

void recompute_mass_properties_from_colliders(RigidBodyMassProps& mass_props, const ColliderSet& colliders,
                                              std::span<const ColliderHandle> attached, const Iso2& pose) {
    mass_props.local_mass_properties = MassProperties::zero();
    for (const ColliderHandle handle : attached) {
        const Collider* collider = colliders.get(handle);
        if (collider == nullptr || !collider->is_enabled() || !collider->parent) continue;
        mass_props.local_mass_properties += collider->mass_properties().transform_by(collider->parent->pos_wrt_parent);
    }
    mass_props.apply_additional_mass_properties();
    mass_props.update_world_mass_properties(pose);
}

void add_collider_internal(RigidBody& body, ColliderHandle handle, const ColliderParent& parent,
                           Iso2& collider_position, const vistel2d::Shape& shape,
                           const ColliderMassProps& mass_source) {
    attach_collider(body.colliders, body.changes, body.ccd, body.mass_props, body.pos, handle, collider_position,
                    parent, shape, mass_source);
}

void recompute_mass_properties_from_colliders(RigidBody& body, const ColliderSet& colliders) {
    recompute_mass_properties_from_colliders(body.mass_props, colliders, body.colliders.handles, body.pos.position);
}

void propagate_modified_body_positions_to_colliders(const RigidBodySet& bodies, ColliderSet& colliders) {
    for (const RigidBodyHandle body_handle : bodies.modified_bodies()) {
        const RigidBody* body = bodies.get(body_handle);
        if (body == nullptr || !body->changes.contains(RigidBodyChanges::POSITION)) continue;
        for (const ColliderHandle handle : body->colliders.handles) {
            Collider* collider = colliders.get_mut(handle);
            if (collider == nullptr) continue;
            const ColliderParent& parent = parent_of(*collider);
            collider->changes |= ColliderChanges::POSITION;
            collider->position = body->pos.position * parent.pos_wrt_parent;
        }
    }
}

}  // namespace dravik2d
