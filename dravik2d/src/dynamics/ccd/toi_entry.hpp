#pragma once

#include <optional>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/rigid_body.hpp"
#include "dravik2d/src/geometry/collider.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "vistel2d/src/query/query_dispatcher.hpp"

namespace dravik2d {

// One predicted impact between two colliders within a step.
struct TOIEntry {
    // Seconds from the start of the step.
    Real time_of_impact = 0.0f;
    ColliderHandle collider1{};
    ColliderHandle collider2{};
    // The colliders' parents; none for a collider without one.
    std::optional<RigidBodyHandle> body1;
    std::optional<RigidBodyHandle> body2;
    // A sensor, or solver groups that do not match: the pair is only checked for overlap, and its
    // cast stops at penetration.
    bool intersection_only = false;

    // The first time within [start_time, end_time] at which the two colliders touch, each moving
    // with its body: a fast body (`ccd_active`) along its integrated velocity from its pose, any
    // other body resting at its next pose, a side with a frozen time resting where it is at that
    // time. None when there is no body at all, when the pair cannot close the distance between
    // them plus their thicknesses in time, or when the cast finds nothing (or has no algorithm).
    // The distance is that of the pair's deepest tracked contact in the narrow phase (0 without
    // one), looked up only when the thicknesses alone do not rule the pair out.
    // A start after the end is fatal: "assertion failed: start_time <= end_time".
    static std::optional<TOIEntry> try_from_colliders(const vistel2d::QueryDispatcher& dispatcher,
                                                      ColliderHandle handle1, ColliderHandle handle2,
                                                      const Collider& collider1, const Collider& collider2,
                                                      const RigidBody* body1, const RigidBody* body2,
                                                      std::optional<Real> frozen1, std::optional<Real> frozen2,
                                                      Real start_time, Real end_time,
                                                      const NarrowPhase& narrow_phase);
};

}  // namespace dravik2d
