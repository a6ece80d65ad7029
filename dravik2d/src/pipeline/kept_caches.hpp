#pragma once

// What a step keeps from the steps before it besides the world's records, and what makes each
// stale. Every one of them is reused only while what it was made from stands; an invalidation
// missed on some path would have a later step reuse a stale one without a sign. So the world
// validator below recomputes each from the records and compares. Tests and the fuzz drivers call
// it; the step never does, and keeps no bookkeeping for it.
//
// 1. Kept islands. Owner: `IslandManager`. Holds the last update's islands: the active dynamic
//    list in search order, the island offsets and extra iterations, each body's island indices,
//    where each search tree started, the visit table (island by body slot), the binding contact
//    edges and the enabled joint edges it passed, and the copy of the joints' links. Reused by the
//    next update (`islands_kept`) when `islands_reusable_` holds and the narrow phase's binding
//    count, the joint graph's structure count, the joint links, the body store's write count and
//    the minimum island size are as that update noted them, no kinematic body moves, there is no
//    multibody, and no body about to fall asleep started a tree. Made stale by: any change to the
//    active lists (`active_lists_changed`), waking a sleeping body, an update that put a body to
//    sleep, searched from a moving kinematic body or a multibody, or left its first island empty,
//    and whatever moves one of the counts. Valid at any time while the reuse condition holds.
//    Check: a fresh search from the active list, every body awake, gives the same islands, trees,
//    visits and edges.
//    `island_offsets_in_list_order` claims every island body's offset is its place in its island
//    until the active lists change; checked whenever it is set.
//
// 2. Contact and joint selections. Owner: `PhysicsPipeline`. Holds the active pairs, the active
//    manifolds and each island's manifold positions, with the manager, narrow phase and counts
//    (contact-graph structure, binding, selection) they were made from; each island's joint edges,
//    with the manager and joint set. Reused while the islands are kept and those stand. Made
//    stale by what makes the islands stale and by every change the narrow phase counts. Valid
//    wherever they would be reused: then a fresh selection over every pair and every joint
//    gives the same lists.
//
// 3. Kept lane schedules. Owner: `ContactLaneLists` (one `KeptIsland` per island index). Holds,
//    for the island's two-body and one-body constraint lists, the order and groups of their last
//    schedule, made for a number of bodies, and the pass that made them. Reused by the island's
//    next build when the same constraints (bodies and point counts, one by one) come for as many
//    bodies and the lists lie where the pass left them. Made stale by a different constraint
//    list or body count, and by a shared list grown in a pass (which drops what the islands
//    before wrote: a new pass begins). Valid between steps for the islands of the last pass.
//    Check: a fresh schedule of the kept constraint list equals the kept one.
//
// 4. Joint lanes. Owner: `JointLanes`. `built_from_` says the lanes were built from the joint set
//    at an edit count, from its edge list, for these island bodies with these masses. Reused when
//    the next island has the same joints, bodies and masses and the set has not been edited.
//    Made stale by any edit of the joint set (insertion, removal, write access) and by other
//    joints, bodies or masses. Valid at any time while the stamp stands. Check: a fresh build from
//    what `built_from_` names gives the same lanes.
//
// 5. Change counts. Owners: `NarrowPhase` (`binding_changes`, `selection_changes`), the graphs
//    (`structure_changes`), `ImpulseJointSet` (`edit_stamp`), `RigidBodySet` (`write_accesses`).
//    Not caches themselves: each promises that while it stands the records it covers are as they
//    were, and the caches above note them. Checked where a noter kept what it read: while the
//    binding and structure counts noted by the last island update stand, the binding edges with a
//    visited body are those it listed; while the joint set's stamp noted with the joint links
//    stands, a fresh copy of the links equals the kept one; the selection count through check 2,
//    the body store's count through check 1.

#include <optional>
#include <string>

#include "dravik2d/src/geometry/world_validator.hpp"
#include "dravik2d/src/pipeline/physics_pipeline.hpp"

namespace dravik2d {

// The checks of `validate_world` (geometry/world_validator.hpp), then those of the caches listed
// above, which `pipeline` and `world.islands` keep for that world. Returns the first disagreement
// found, none when there is none.
std::optional<std::string> validate_world(const WorldPartsView& world, const PhysicsPipeline& pipeline,
                                          WorldCheckPoint when);

}  // namespace dravik2d
