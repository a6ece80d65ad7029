#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "dravik2d/src/geometry/world_parts.hpp"

namespace dravik2d {

// When a world is checked: some agreements hold only once a step has consumed the edits.
enum class WorldCheckPoint : std::uint8_t {
    // Between any two operations on the stores or steps.
    AnyTime,
    // Right after a step, before the next edit: also the edits consumed, the active lists'
    // contents, the island layout and the pairs' records up to date.
    AfterStep,
};

// Checks that the parts of a world agree: the stores and their cross-references (a collider's
// parent and the body's collider list, joint ends, multibody links and the bodies' link flags),
// the island manager's active lists and each body's index in them, the contact, intersection,
// joint and link graphs, and the side tables that map handles to graph nodes, both ways.
// Returns a description of the first disagreement found, none when there is none. The world's
// island manager must be given.
//
// It walks every record, so the step never calls it: tests and the fuzz drivers do.
std::optional<std::string> validate_world(const WorldPartsView& world, WorldCheckPoint when);

}  // namespace dravik2d
