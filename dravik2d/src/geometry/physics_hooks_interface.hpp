#pragma once

#include <cstdint>
#include <optional>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"
#include "dravik2d/src/geometry/solver_flags.hpp"

namespace dravik2d {

// The pair a filter hook is asked about.
struct PairFilterInfo {
    const RigidBodySet& bodies;
    const ColliderSet& colliders;
    ColliderHandle collider1;
    ColliderHandle collider2;
    // The colliders' parents.
    std::optional<RigidBodyHandle> body1;
    std::optional<RigidBodyHandle> body2;
};

// One manifold of one contact pair, handed to `modify_solver_contacts` after its solver contacts
// were built. The hook may edit, remove or add solver contacts and change the normal and the
// user word, which the manifold keeps from one update to the next.
struct ContactModificationContext : PairFilterInfo {
    const ContactManifold& manifold;
    SolverContacts& solver_contacts;
    Vec2& normal;
    std::uint32_t& user_data;

    // Lets contacts through from one side only: the side whose manifold normal (on the first
    // collider) lies within `allowed_angle` of `allowed_local_normal`. Keeps the pair's state in
    // `user_data` (0 unknown, 1 allowed, 2 forbidden; any other value counts as unknown), so a
    // body that came through from below stays unblocked until it has fully separated.
    // Defined in physics_hooks_interface.cpp.
    void update_as_oneway_platform(Vec2 allowed_local_normal, Real allowed_angle);
};

// Callbacks through which the step's caller may veto or reshape contacts. A pair calls a hook
// only when one of its colliders asks for it (`ActiveHooks`). The narrow phase calls them; the
// ready-made hooks live with the pipeline.
class PhysicsHooks {
public:
    virtual ~PhysicsHooks() = default;

    // The solver flags of a contact pair's manifolds; none: the pair gets no contact now.
    virtual std::optional<SolverFlags> filter_contact_pair(const PairFilterInfo& pair) = 0;
    // False: the pair involving a sensor does not intersect now.
    virtual bool filter_intersection_pair(const PairFilterInfo& pair) = 0;
    // Called for every manifold of the pair once its solver contacts are built.
    virtual void modify_solver_contacts(ContactModificationContext& context) = 0;

protected:
    PhysicsHooks() = default;
    PhysicsHooks(const PhysicsHooks&) = default;
    PhysicsHooks& operator=(const PhysicsHooks&) = default;
};

}  // namespace dravik2d
