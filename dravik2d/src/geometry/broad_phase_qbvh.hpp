#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "vistel2d/src/partitioning/qbvh.hpp"

template <>
struct vistel2d::QbvhDataTraits<dravik2d::ColliderHandle> {
    // A collider's slot names its leaf.
    static constexpr std::uint32_t index(dravik2d::ColliderHandle h) { return h.index.slot; }
    static constexpr dravik2d::ColliderHandle invalid() {
        return dravik2d::ColliderHandle::from_raw_parts(0xFFFFFFFFu, 0xFFFFFFFFu);
    }
};

namespace dravik2d {

// A broad phase over a tree of collider boxes. Only its empty form exists; the step always uses
// `BroadPhaseMultiSap`.
struct BroadPhaseQbvh {
    vistel2d::Qbvh<ColliderHandle> qbvh;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    vistel2d::QbvhUpdateWorkspace workspace;
};

}  // namespace dravik2d
