/*
 * Sums and searches over a contact pair's manifolds. Per-manifold impulse totals feed the pair's
 * vector total, its scalar total and its largest-manifold query, and a two-stage walk finds the
 * deepest tracked point.
 */
#include "dravik2d/src/geometry/contact_pair.hpp"

namespace dravik2d {

Real total_impulse(const ContactManifold& manifold) {
    Real sum = 0.0f;
    for (const TrackedContact& point : manifold.points) sum += point.data.impulse;
    return sum;
}

void ContactPair::clear() {
    // The flags are reset with the manifolds: the island search and the contact selection read
    // them in place of the manifolds.
    manifolds.clear();
    has_any_active_contact = false;
    has_solver_contact = false;
    computes_impulses = false;
    workspace.reset();
}

Vec2 ContactPair::total_impulse() const {
    Vec2 sum = Vec2::zeros();
    // Qualified because the member of the same name would otherwise hide the free per-manifold
    // function.
    for (const ContactManifold& manifold : manifolds) sum += manifold.data.normal * dravik2d::total_impulse(manifold);
    return sum;
}

Real ContactPair::total_impulse_magnitude() const {
    Real sum = 0.0f;
    for (const ContactManifold& manifold : manifolds) sum += dravik2d::total_impulse(manifold);
    return sum;
}

std::pair<Real, Vec2> ContactPair::max_impulse() const {
    std::pair<Real, Vec2> best{0.0f, Vec2::zeros()};
    for (const ContactManifold& manifold : manifolds) {
        const Real impulse = dravik2d::total_impulse(manifold);
        // Strict, so a total of 0 or below, or NaN, never wins, and equal totals keep the first.
        // Totals 1, 3, 3 give 3 with the second manifold's normal.
        if (impulse > best.first) best = {impulse, manifold.data.normal};
    }
    return best;
}

std::optional<ContactPair::DeepestContact> ContactPair::find_deepest_contact() const {
    // Each manifold's best point first, then the best across manifolds: with a NaN distance the
    // two stages differ from one flat walk.
    std::optional<DeepestContact> deepest;
    for (const ContactManifold& manifold : manifolds) {
        const TrackedContact* best = nullptr;
        for (const TrackedContact& point : manifold.points) {
            if (best == nullptr || point.distance < best->distance) best = &point;
        }
        if (best == nullptr) continue;
        if (!deepest || best->distance < deepest->contact->distance) deepest = DeepestContact{&manifold, best};
    }
    return deepest;
}

}  // namespace dravik2d
