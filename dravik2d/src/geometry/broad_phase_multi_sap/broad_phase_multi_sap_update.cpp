// The half of the update that reads the colliders; the core it feeds works on boxes alone.
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"

namespace dravik2d {

void BroadPhaseMultiSap::update_with_known_pairs(Real dt, Real prediction, ColliderSet& colliders,
                                                 const RigidBodySet& bodies, std::span<const ColliderHandle> modified,
                                                 std::span<const ColliderHandle> removed,
                                                 std::vector<BroadPhasePairEvent>& events,
                                                 const BroadPhasePairTable* known_pairs) {
    predelete_removed(removed);

    const ColliderChanges moved =
        ColliderChanges::PARENT | ColliderChanges::POSITION | ColliderChanges::SHAPE | ColliderChanges::ENABLED_OR_DISABLED;
    // The list follows the island search, not memory, so nearly every record misses: they are
    // loaded ahead, the colliders' first, then their proxies' and their bodies'.
    constexpr std::size_t AHEAD = 8;
    for (std::size_t i = 0; i < modified.size(); ++i) {
        if (i + 2 * AHEAD < modified.size()) colliders.prefetch(modified[i + 2 * AHEAD]);
        if (i + AHEAD < modified.size()) {
            if (const Collider* ahead = colliders.get(modified[i + AHEAD])) {
                proxies.prefetch(ahead->proxy_index);
                if (ahead->parent) bodies.prefetch(ahead->parent->handle);
            }
        }
        const ColliderHandle handle = modified[i];
        Collider* collider = colliders.get_mut_internal(handle);
        if (collider == nullptr || !collider->is_enabled() || !collider->changes.intersects(moved)) continue;

        // A negative or NaN margin is fatal in `loosened`.
        const Real margin = collider->contact_skin + prediction * 0.5f;
        Aabb aabb = collider->compute_aabb().loosened(margin);
        // Under soft continuous collision the box also covers where the body is heading.
        if (collider->parent) {
            const RigidBody* body = bodies.get(collider->parent->handle);
            if (body != nullptr && body->ccd.soft_ccd_prediction > 0.0f) {
                const vistel2d::Iso2 predicted =
                    body->predict_position_using_velocity_and_forces_with_max_dist(dt, body->ccd.soft_ccd_prediction) *
                    collider->parent->pos_wrt_parent;
                aabb.merge(collider->shape->compute_aabb(predicted).loosened(margin));
            }
        }
        collider->proxy_index = update_collider_proxy(handle, collider->proxy_index, aabb, collider->changes);
    }

    complete_update(removed, events, known_pairs);
    // A removed collider that still lives (it was switched off) no longer has a proxy.
    for (ColliderHandle handle : removed) {
        if (Collider* collider = colliders.get_mut_internal(handle)) collider->proxy_index = NO_PROXY;
    }
}

}  // namespace dravik2d
