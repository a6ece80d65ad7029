#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/geometry/solver_flags.hpp"
#include "dravik2d/src/utils/compact_vec.hpp"
#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/query/contact_manifold.hpp"

namespace dravik2d {

using vistel2d::Real;
using vistel2d::Vec2;

// What the solver left on one tracked contact point: the impulses of the last step, of which the
// next step starts from the warm-start pair. The manifold update carries them to the new point
// on the same pair of features.
struct ContactData {
    // Normal impulse of the whole last step.
    Real impulse = 0.0f;
    // Friction impulse of the whole last step.
    Real tangent_impulse = 0.0f;
    // Normal impulse at the end of the last substep.
    Real warmstart_impulse = 0.0f;
    // Friction impulse at the end of the last substep.
    Real warmstart_tangent_impulse = 0.0f;

    constexpr bool operator==(const ContactData&) const = default;
};

// One contact handed to the solver, filled by the narrow phase (and the contact-modification
// hook). The solver reads every field once per step; keep it small.
struct SolverContact {
    // World-space point: the midpoint of the two witness points.
    Vec2 point{};
    // Relative tangential surface velocity the friction aims for.
    Vec2 tangent_velocity{};
    // Signed distance minus both contact skins; negative when penetrating.
    Real dist = 0.0f;
    // Combined coefficients of the pair.
    Real friction = 0.0f;
    Real restitution = 0.0f;
    // From the tracked point's `ContactData`.
    Real warmstart_impulse = 0.0f;
    Real warmstart_tangent_impulse = 0.0f;
    // Index of the tracked point in its manifold, where the solver writes its impulses back.
    std::uint8_t contact_id = 0;
    // 1 when the tracked point received no normal impulse in the last step.
    std::uint8_t is_new = 0;

    constexpr bool operator==(const SolverContact&) const = default;
};

static_assert(sizeof(SolverContact) == 40, "a solver contact is nine numbers: keep it that small");

// A manifold's solver contacts: one per point, so two in place; a hook may add more, which go to
// the heap.
using SolverContacts = CompactVec<SolverContact, 2>;

// The dynamics data of one contact manifold, written by the narrow phase and read by the solver.
struct ContactManifoldData {
    // Rebuilt at every update of the pair. The next field fills its tail padding.
    [[no_unique_address]] SolverContacts solver_contacts;
    // Effective dominance group of body 1 minus that of body 2; non-zero makes a one-body contact.
    std::int16_t relative_dominance = 0;
    // World-space normal: the manifold's first local normal turned by its first part's world pose.
    Vec2 normal{};
    // The colliders' parents at the last update; none for a collider without one.
    OptionalHandle<RigidBodyHandle> rigid_body1;
    OptionalHandle<RigidBodyHandle> rigid_body2;
    // COMPUTE_IMPULSES when the solver must make constraints of this manifold.
    SolverFlags solver_flags{};
    // Free for the contact-modification hook; kept from one update to the next.
    std::uint32_t user_data = 0;

    bool operator==(const ContactManifoldData&) const = default;
};

// The geometry layer's manifold and tracked point, carrying this layer's records.
using ContactManifold = vistel2d::ContactManifold<ContactManifoldData, ContactData>;
using TrackedContact = vistel2d::TrackedContact<ContactData>;

// A convex pair's manifold list is one heap block of one manifold, its solver contacts in it: up to
// 264 bytes it takes a 272-byte malloc chunk, where 268 takes 288.
static_assert(sizeof(ContactManifold) <= 264, "every contact pair holds a manifold: keep it small");
// The solver's write-back touches both points' data and the point count: one 64-byte span. A
// resting pair's update starts at the first point's local point, 16 bytes in.
static_assert(sizeof(ContactManifold::Points) - offsetof(TrackedContact, data) <= 64 &&
                  offsetof(ContactManifold, points) + offsetof(TrackedContact, local_point1) == 16,
              "keep the manifold's fields in the order of what each step touches");

// The sum of the normal impulses of the manifold's points, in point order.
Real total_impulse(const ContactManifold& manifold);

}  // namespace dravik2d
