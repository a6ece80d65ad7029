/*
 * Stream printers for a lane index, node flags and a node, each written as a brace-delimited
 * record. The byte fields are cast to unsigned so they print as numbers, not characters.
 */
#include "vistel2d/src/partitioning/qbvh/qbvh.hpp"

namespace vistel2d {

std::ostream& operator<<(std::ostream& os, const NodeIndex& n) {
    return os << "NodeIndex { index: " << n.index << ", lane: " << static_cast<unsigned>(n.lane) << " }";
}

std::ostream& operator<<(std::ostream& os, const QbvhNodeFlags& f) {
    return os << "QbvhNodeFlags(" << static_cast<unsigned>(f.bits) << ")";
}

std::ostream& operator<<(std::ostream& os, const QbvhNode& n) {
    return os << "QbvhNode { simd_aabb: " << n.simd_aabb << ", children: " << debug_list(n.children)
              << ", parent: " << n.parent << ", flags: " << n.flags << " }";
}

}  // namespace vistel2d
