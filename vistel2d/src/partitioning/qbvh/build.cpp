/*
 * Splits one build step's indices in four around `center`: first along axes[0], then each half
 * along axes[1], with fallback_split passed to each cut. The groups come back as left-bottom,
 * left-top, right-bottom, right-top.
 */
#include "vistel2d/src/partitioning/qbvh/build.hpp"

namespace vistel2d {

std::array<std::span<std::uint32_t>, 4> CenterDataSplitter::split_dataset_wo_workspace(
    std::array<int, 2> axes, Vec2 center, std::span<std::uint32_t> indices, std::span<const Aabb> boxes) const {
    auto [left, right] = split_indices_wrt_dim(indices, boxes, center, axes[0], fallback_split);
    auto [left_bottom, left_top] = split_indices_wrt_dim(left, boxes, center, axes[1], fallback_split);
    auto [right_bottom, right_top] = split_indices_wrt_dim(right, boxes, center, axes[1], fallback_split);
    return {left_bottom, left_top, right_bottom, right_top};
}

}  // namespace vistel2d
