#pragma once

#include <optional>
#include <type_traits>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider.hpp"
#include "dravik2d/src/geometry/group_membership.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_filter_flags.hpp"
#include "vistel2d/src/utils/function_ref.hpp"

namespace dravik2d {

// A user test of a collider in a scene query: refers to the caller's callable (no copy, no
// allocation), which must outlive the queries. Only a named callable binds, so that a temporary
// cannot be left behind dangling.
class QueryPredicate {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cv_t<F>, QueryPredicate> &&
                 std::is_invocable_r_v<bool, F&, ColliderHandle, const Collider&>)
    QueryPredicate(F& f) : ref_(f) {}  // NOLINT: implicit, as a function reference is

    bool operator()(ColliderHandle handle, const Collider& collider) const { return ref_(handle, collider); }

private:
    vistel2d::FunctionRef<bool(ColliderHandle, const Collider&)> ref_;
};

// Decides per collider whether it takes part in a scene query. The default filter takes every
// collider.
struct QueryFilter {
    // A final user test.
    using Predicate = QueryPredicate;

    QueryFilterFlags flags{};
    // When present, the collider's collision groups must match them.
    std::optional<GroupMembership> groups;
    std::optional<ColliderHandle> exclude_collider;
    // Skips every collider attached to this body.
    std::optional<RigidBodyHandle> exclude_rigid_body;
    std::optional<Predicate> predicate;

    // The tests in order, the first failing one answering false; the predicate comes last, so it
    // never sees a collider the other tests reject. The enabled state is not looked at.
    bool test(const RigidBodySet& bodies, ColliderHandle handle, const Collider& collider) const;
};

}  // namespace dravik2d
