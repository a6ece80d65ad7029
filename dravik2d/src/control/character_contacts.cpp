// What the character touches: the dynamic bodies it pushes and the ground it stands on. Both look
// at the contact manifolds between the character and each collider near it.

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "dravik2d/src/control/kinematic_character_controller.hpp"
#include "dravik2d/src/geometry/manifold_dispatchers.hpp"
#include "dravik2d/src/utils/inv.hpp"

namespace dravik2d {

namespace {

// Contacts closer than `prediction` between the character at `pose` (shape 1) and the collider
// (shape 2); `manifolds` is emptied first.
void character_manifolds(const vistel2d::Shape& character_shape, const Iso2& pose, const Collider& collider,
                         Real prediction, std::vector<ContactManifold>& manifolds) {
    const DefaultPersistentQueryDispatcher dispatcher;
    vistel2d::OptionalWorkspace no_workspace;
    manifolds.clear();
    // A pair without an algorithm leaves no manifold with points.
    (void)dispatcher.contact_manifolds(pose.inv_mul(collider.position), character_shape, *collider.shape, prediction,
                                       manifolds, no_workspace);
}

// The world normal of a manifold, from the character toward the collider.
Vec2 world_normal(const Iso2& character_pose, const ContactManifold& manifold) {
    const Vec2 local = manifold.part_pos1 ? manifold.part_pos1->rotation * manifold.local_normal1
                                          : manifold.local_normal1;
    return character_pose.rotation * local;
}

// The world point of a contact on the collider. Its local point is in the frame of the collider's
// part, placed on the collider by the manifold's second part pose.
Vec2 world_point2(const Iso2& collider_pose, const ContactManifold& manifold, const TrackedContact& contact) {
    const Vec2 on_collider = manifold.part_pos2 ? manifold.part_pos2->transform_point(contact.local_point2)
                                                : contact.local_point2;
    return collider_pose.transform_point(on_collider);
}

// One contact through which the character pushes a dynamic body.
struct PushContact {
    RigidBodyHandle body;
    Vec2 point;
    Vec2 normal;
};

}  // namespace

void KinematicCharacterController::solve_character_collision_impulses(
    Real dt, RigidBodySet& bodies, const ColliderSet& colliders, const QueryPipeline& queries,
    const vistel2d::Shape& character_shape, Real character_mass, std::span<const CharacterHit> hits,
    const QueryFilter& filter) const {
    for (const CharacterHit& hit : hits) {
        solve_single_character_collision_impulse(dt, bodies, colliders, queries, character_shape, character_mass, hit,
                                                 filter);
    }
}

void KinematicCharacterController::solve_single_character_collision_impulse(
    Real dt, RigidBodySet& bodies, const ColliderSet& colliders, const QueryPipeline& queries,
    const vistel2d::Shape& character_shape, Real character_mass, const CharacterHit& hit,
    const QueryFilter& filter) const {
    const Real prediction = gap.eval(compute_dims(character_shape).y) * 1.1f;
    const Vec2 n = hit.cast.normal1;
    const Vec2 velocity_to_transfer = n * hit.translation_remaining.dot(n) * inv(dt);
    const Aabb character_box = character_shape.compute_aabb(hit.character_pose).loosened(prediction);

    // Every dynamic body touched is pushed, not only the last one met: the contacts of all the
    // colliders visited are kept.
    std::vector<ContactManifold> manifolds;
    std::vector<PushContact> contacts;
    queries.colliders_with_aabb_intersecting_aabb(character_box, [&](ColliderHandle handle) {
        const Collider* collider = colliders.get(handle);
        if (collider == nullptr || !collider->parent || !filter.test(bodies, handle, *collider)) return true;
        const RigidBodyHandle parent = collider->parent->handle;
        const RigidBody* body = bodies.get(parent);
        if (body == nullptr || body->body_type != RigidBodyType::Dynamic) return true;
        character_manifolds(character_shape, hit.character_pose, *collider, prediction, manifolds);
        for (const ContactManifold& manifold : manifolds) {
            const Vec2 normal = world_normal(hit.character_pose, manifold);
            for (const TrackedContact& contact : manifold.points) {
                if (contact.distance <= prediction) {
                    contacts.push_back({parent, world_point2(collider->position, manifold, contact), normal});
                }
            }
        }
        return true;
    });

    for (const PushContact& contact : contacts) {
        RigidBody& body = bodies.index_mut(contact.body);
        const Real body_mass = body.mass_props.local_mass_properties.mass();
        const Real k = std::fmax((velocity_to_transfer - body.velocity_at_point(contact.point)).dot(contact.normal), 0.0f);
        // inv of the sum: two massless sides share nothing rather than 0/0.
        const Real reduced_mass = body_mass * character_mass * inv(body_mass + character_mass);
        body.apply_impulse_at_point(contact.normal * k * reduced_mass, contact.point, true);
    }
}

bool KinematicCharacterController::detect_grounded_status_and_apply_friction(
    Real dt, const RigidBodySet& bodies, const ColliderSet& colliders, const QueryPipeline& queries,
    const vistel2d::Shape& character_shape, const Iso2& character_pose, Vec2 dims, const QueryFilter& filter,
    Vec2* kinematic_friction_translation, Vec2* translation_remaining) const {
    const Real prediction = gap.eval(dims.y) * 1.1f;
    const Aabb character_box = character_shape.compute_aabb(character_pose).loosened(prediction);
    const bool carry = kinematic_friction_translation != nullptr && translation_remaining != nullptr;
    bool grounded = false;

    // Ground: a manifold whose normal, from the collider toward the character, points up, with a
    // contact within the prediction.
    auto is_ground = [&](const ContactManifold& manifold, Vec2 normal) {
        if (normal.dot(up_axis) < 0.001f) return false;
        for (const TrackedContact& contact : manifold.points) {
            if (contact.distance <= prediction) return true;
        }
        return false;
    };

    std::vector<ContactManifold> manifolds;
    queries.colliders_with_aabb_intersecting_aabb(character_box, [&](ColliderHandle handle) {
        const Collider* collider = colliders.get(handle);
        if (collider == nullptr || !filter.test(bodies, handle, *collider)) return true;
        character_manifolds(character_shape, character_pose, *collider, prediction, manifolds);

        if (!carry) {
            for (const ContactManifold& manifold : manifolds) {
                if (is_ground(manifold, -world_normal(character_pose, manifold))) {
                    grounded = true;
                    return false;
                }
            }
            return true;
        }

        const Vec2 friction_before = *kinematic_friction_translation;
        const RigidBody* parent = collider->parent ? bodies.get(collider->parent->handle) : nullptr;
        const RigidBody* kinematic_parent = parent != nullptr && is_kinematic(parent->body_type) ? parent : nullptr;
        for (const ContactManifold& manifold : manifolds) {
            const Vec2 normal = -world_normal(character_pose, manifold);
            if (is_ground(manifold, normal)) grounded = true;
            if (kinematic_parent == nullptr) continue;

            // Along the normal the character follows the platform at every touching point...
            Vec2 point_sum{};
            std::size_t touching = 0;
            for (const TrackedContact& contact : manifold.points) {
                if (!(contact.distance <= prediction)) continue;
                const Vec2 point = world_point2(collider->position, manifold, contact);
                const Vec2 target = kinematic_parent->velocity_at_point(point);
                Vec2& remaining = *translation_remaining;
                remaining += normal * (target.dot(normal) * dt - remaining.dot(normal));
                point_sum += point;
                ++touching;
            }
            if (touching == 0) continue;
            // ...and along the surface it is dragged by the platform's motion at their mean.
            const Real inv_count = static_cast<Real>(1.0 / static_cast<double>(touching));
            const Vec2 target = kinematic_parent->velocity_at_point(point_sum * inv_count);
            const Vec2 tangential = (target - normal * target.dot(normal)) * dt;
            Vec2& friction = *kinematic_friction_translation;
            if (std::fabs(tangential.x) > std::fabs(friction.x)) friction.x = tangential.x;
            if (std::fabs(tangential.y) > std::fabs(friction.y)) friction.y = tangential.y;
        }
        *translation_remaining += *kinematic_friction_translation - friction_before;
        return true;
    });
    return grounded;
}

}  // namespace dravik2d
