#include "vistel2d/src/partitioning/qbvh/utils.hpp"

namespace vistel2d {

std::pair<std::span<std::uint32_t>, std::span<std::uint32_t>> split_indices_wrt_dim(
    std::span<std::uint32_t> indices, std::span<const Aabb> boxes, Vec2 split_point, int axis, bool fallback) {
    const Real split = split_point[axis];
    const std::size_t count = indices.size();
    std::size_t cur = 0;
    std::size_t last = count;
    for (std::size_t n = 0; n < count; ++n) {
        const Aabb& b = boxes[indices[cur]];
        const Real c = (b.mins[axis] + b.maxs[axis]) * 0.5f;
        if (c > split) {
            std::swap(indices[cur], indices[last - 1]);
            --last;
        } else {
            ++cur;
        }
    }
    if (fallback && (cur == 0 || cur == count)) cur = count / 2;
    return {indices.first(cur), indices.subspan(cur)};
}

}  // namespace vistel2d
