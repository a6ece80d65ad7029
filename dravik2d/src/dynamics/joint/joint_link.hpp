#pragma once

#include <array>

#include "dravik2d/src/data/graph.hpp"
#include "dravik2d/src/data/handles.hpp"

namespace dravik2d {

// What the island search reads of one joint edge, copied out of the large edge record so that
// following a body's joints touches a few bytes per joint.
struct JointLink {
    // The edge's links in its source's outgoing list and its target's incoming list.
    std::array<EdgeIndex, 2> next_edge{GRAPH_END, GRAPH_END};
    NodeIndex source = GRAPH_END;
    bool enabled = false;
    // The handles of the source and target nodes.
    RigidBodyHandle body1{};
    RigidBodyHandle body2{};
};

}  // namespace dravik2d
