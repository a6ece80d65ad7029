// The intersection pairs of changed colliders: whether a sensor overlaps the other shape.

#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "dravik2d/src/geometry/pair_filters.hpp"

namespace dravik2d {

// Redoes the overlap test for each intersection-graph edge where at least one collider needs a
// narrow-phase update, stores the result in the pair, and reports a start or stop event when the
// stored state flips. `modified` only decides the early return; which edges are redone is decided
// by each collider's change flags.
void NarrowPhase::compute_intersections(const RigidBodySet& bodies, const ColliderSet& colliders,
                                        std::span<const ColliderHandle> modified, PhysicsHooks& hooks,
                                        EventHandler& events) {
    // With no modified collider, or no intersection pair at all, every stored state stays as it
    // is.
    if (modified.empty() || intersection_graph_.graph.edge_count() == 0) return;
    const std::span<const Node<ColliderHandle>> nodes = intersection_graph_.graph.raw_nodes();
    intersection_graph_.graph.raw_edges_mut().for_each_run([&](std::span<Edge<IntersectionPair>> run) {
        for (Edge<IntersectionPair>& edge : run) {
            IntersectionPair& pair = edge.weight;
            const ColliderHandle handle1 = nodes[edge.source()].weight;
            const ColliderHandle handle2 = nodes[edge.target()].weight;
            const Collider& c1 = colliders.index(handle1);
            const Collider& c2 = colliders.index(handle2);
            // A pair whose two colliders are both unchanged keeps its stored state and sends no
            // event.
            if (!c1.changes.needs_narrow_phase_update() && !c2.changes.needs_narrow_phase_update()) continue;

            const bool was_intersecting = pair.intersecting;
            // The type matrix and the groups are checked first, so the user hook is asked only
            // about pairs that already pass them and only when one of the colliders enabled
            // FILTER_INTERSECTION_PAIR.
            bool intersecting = pair_types_and_groups_match(c1, parent_body(bodies, c1), c2, parent_body(bodies, c2));
            if (intersecting && (c1.active_hooks | c2.active_hooks).contains(ActiveHooks::FILTER_INTERSECTION_PAIR)) {
                intersecting = hooks.filter_intersection_pair(
                    PairFilterInfo{bodies, colliders, handle1, handle2, parent_handle(c1), parent_handle(c2)});
            }
            if (intersecting) {
                // No prediction and no skin: a sensor reports actual overlap. An unsupported shape pair,
                // or one the queries cannot place, never intersects.
                const std::optional<Iso2> pos12 = finite_relative_pose(c1.position, c2.position);
                // Reset before the query so that a non-finite relative pose, or a query that
                // returns an error, leaves the pair not intersecting.
                intersecting = false;
                if (pos12) {
                    const vistel2d::Result<bool> overlap =
                        query_dispatcher_->intersection_test(*pos12, *c1.shape, *c2.shape);
                    intersecting = overlap.is_ok() && *overlap;
                }
            }
            pair.intersecting = intersecting;

            if (intersecting == was_intersecting) continue;
            // The COLLISION_EVENTS flag on either collider is enough for the pair to report its
            // change.
            if (!(c1.active_events | c2.active_events).contains(ActiveEvents::COLLISION_EVENTS)) continue;
            if (intersecting) {
                pair.emit_start_event(bodies, colliders, handle1, handle2, events);
            } else {
                pair.emit_stop_event(bodies, colliders, handle1, handle2, events);
            }
        }
    });
}

}  // namespace dravik2d
