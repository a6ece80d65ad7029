#include "vistel2d/src/shape/polyline.hpp"

#include <algorithm>
#include <cmath>
#include <source_location>
#include <sstream>

#include "vistel2d/src/utils/constants.hpp"
#include "vistel2d/src/utils/debug.hpp"

namespace vistel2d {

namespace {

[[noreturn]] void fatal_points_differ(Vec2 left, Vec2 right,
                                      std::source_location where = std::source_location::current()) {
    std::ostringstream l;
    std::ostringstream r;
    l << left;
    r << right;
    fatal_assert_eq_text(l.str(), r.str(), where);
}

}  // namespace

Polyline::Polyline(std::vector<Vec2> vertices, std::optional<std::vector<IndexPair>> indices)
    : vertices_(std::move(vertices)) {
    if (indices) {
        indices_ = std::move(*indices);
    } else {
        for (std::size_t i = 0; i + 1 < vertices_.size(); ++i) {
            indices_.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1)});
        }
    }
    std::vector<std::pair<std::uint32_t, Aabb>> leaves;
    leaves.reserve(indices_.size());
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        const auto id = static_cast<std::uint32_t>(i);
        leaves.emplace_back(id, segment(id).compute_local_aabb());
    }
    // Built once and never refitted, hence no dilation.
    qbvh_.clear_and_rebuild_with_splitter(leaves, CenterDataSplitter{true}, 0.0f);
}

Segment Polyline::segment(std::uint32_t i) const {
    const IndexPair& pair = checked_at(indices_, i);
    return {checked_at(vertices_, pair[0]), checked_at(vertices_, pair[1])};
}

std::vector<Polyline> Polyline::extract_connected_components() const {
    std::vector<Polyline> components;
    if (indices_.empty()) return components;
    std::size_t start = 0;
    std::uint32_t start_vertex = indices_[0][0];
    std::vector<Vec2> loop_vertices;
    std::vector<IndexPair> loop_indices;
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        const auto [a, b] = indices_[i];
        loop_vertices.push_back(checked_at(vertices_, a));
        const auto k = static_cast<std::uint32_t>(i - start);
        if (b != start_vertex) {
            loop_indices.push_back({k, k + 1});
            continue;
        }
        loop_indices.push_back({k, 0});
        components.emplace_back(std::move(loop_vertices), std::move(loop_indices));
        loop_vertices = {};
        loop_indices = {};
        if (i + 1 < indices_.size()) {
            start = i + 1;
            start_vertex = indices_[i + 1][0];
        }
    }
    return components;
}

std::uint32_t Polyline::next_in_loop(std::uint32_t i) const {
    const Vec2 end = segment(i).b;
    const auto n = static_cast<std::uint32_t>(indices_.size());
    // A loop that closes exactly where the next one opens is continued into the next one here:
    // telling them apart would take a walk along the whole loop.
    if (i + 1 < n && segment(i + 1).a == end) return i + 1;
    // Segment i closes its loop. With several loops (i + 1) mod n is another loop's segment: the
    // loop's first segment is the last one at or before i that starts at this point (no earlier
    // segment of the loop starts there, or the loop would have closed earlier).
    std::uint32_t found = INVALID_U32;
    auto visit = [&](std::uint32_t j) {
        if (j <= i && (found == INVALID_U32 || j > found) && segment(j).a == end) found = j;
        return true;
    };
    qbvh_.traverse_depth_first_node(BoundingVolumeIntersectionsVisitor(Aabb{end, end}, visit), 0);
    if (found == INVALID_U32) fatal_points_differ(segment((i + 1) % n).a, end);
    return found;
}

std::uint32_t Polyline::previous_in_loop(std::uint32_t i) const {
    const Vec2 start = segment(i).a;
    const auto n = static_cast<std::uint32_t>(indices_.size());
    if (i > 0 && segment(i - 1).b == start) return i - 1;
    // Segment i opens its loop: the loop's last segment is the first one at or after i that ends
    // at this point.
    std::uint32_t found = INVALID_U32;
    auto visit = [&](std::uint32_t j) {
        if (j >= i && j < found && segment(j).b == start) found = j;
        return true;
    };
    qbvh_.traverse_depth_first_node(BoundingVolumeIntersectionsVisitor(Aabb{start, start}, visit), 0);
    if (found == INVALID_U32) fatal_points_differ(segment(i > 0 ? i - 1 : n - 1).b, start);
    return found;
}

Polyline Polyline::scaled(Vec2 scale) && {
    for (Vec2& v : vertices_) v = v.component_mul(scale);
    qbvh_ = std::move(qbvh_).scaled(scale);
    return std::move(*this);
}

void Polyline::reverse() {
    for (IndexPair& pair : indices_) std::swap(pair[0], pair[1]);
    std::reverse(indices_.begin(), indices_.end());
    const auto n = static_cast<std::uint32_t>(indices_.size());
    // Each leaf keeps its box, which now belongs to the segment under the new id.
    qbvh_.rename_data([n](std::uint32_t k) { return n - 1 - k; });
}

void Polyline::debug_fmt(std::ostream& os) const {
    os << "Polyline { qbvh: " << qbvh_ << ", vertices: " << debug_list(vertices_) << ", indices: [";
    for (std::size_t i = 0; i < indices_.size(); ++i) {
        os << (i > 0 ? ", " : "") << "[" << indices_[i][0] << ", " << indices_[i][1] << "]";
    }
    os << "] }";
}

static_assert(TypedSimdCompositeShape<Polyline>);

}  // namespace vistel2d
