#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/rigid_body_components.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"

namespace dravik2d {

// The lists of bodies the step works on: the awake dynamic bodies, island after island, and the
// active kinematic bodies. A body is in a list exactly when the entry at its
// `island.active_set_index` is its own handle; the same index serves both lists.
//
// The per-substep update that puts bodies to sleep and rebuilds the islands belongs here too and
// comes with the narrow phase.
class IslandManager {
public:
    std::span<const RigidBodyHandle> active_dynamic_bodies() const { return dynamic_bodies_; }
    std::span<const RigidBodyHandle> active_kinematic_bodies() const { return kinematic_bodies_; }

    // The number of islands of the last update; 0 before the first.
    std::size_t num_islands() const { return island_offsets_.empty() ? 0 : island_offsets_.size() - 1; }

    // The bodies of island i; an i that names no island is a fatal index error.
    std::span<const RigidBodyHandle> active_island(std::size_t i) const;
    // Per island, the largest `extra_solver_iterations` among its bodies: the solver's additional
    // substeps.
    std::span<const std::size_t> island_extra_iterations() const { return island_extra_iterations_; }

    // Replaces the active dynamic bodies by the given islands, in order, laid out as the island
    // update lays them out (island, list position and offset within the island written into each
    // body). For islands built by hand; a stale handle is fatal, "No element at index".
    void set_islands(RigidBodySet& bodies, std::span<const std::vector<RigidBodyHandle>> islands);

    // Wakes a live dynamic body whose sleep state was not changed through its own operations
    // since the last step, and makes it active. Nothing for a stale handle.
    void wake_up(RigidBodySet& bodies, RigidBodyHandle handle, bool strong);

    // Drops a removed body from both active lists.
    void rigid_body_removed(RigidBodyHandle handle, const RigidBodyIslandIndices& indices, RigidBodySet& bodies);

    // Drops every handle that no longer names a live body from both active lists.
    void cleanup_removed_rigid_bodies(RigidBodySet& bodies);

private:
    std::vector<RigidBodyHandle> dynamic_bodies_;
    std::vector<RigidBodyHandle> kinematic_bodies_;
    // Island i is the run of `dynamic_bodies_` from entry i to entry i + 1.
    std::vector<std::size_t> island_offsets_;
    std::vector<std::size_t> island_extra_iterations_;
};

}  // namespace dravik2d
