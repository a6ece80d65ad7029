// The shape constructors that decompose an outline: defined with the decomposition, which stands on
// the queries above the shapes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/transformation/vhacd/vhacd.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace {

// Whether the voxel cells of the outline have a size the grid can work with. An outline without
// extent (its points at one place, or apart by less than the cell count can divide) gives cells
// of size 0, whose corners coincide so that no hull can be taken of them; cells of subnormal size
// have no finite inverse, and the outline's points fall outside the grid. The hulls tell points
// apart by squared distances: below about 1e-19 a cell's square is lost to underflow and points
// a few cells apart count as one place; above about 1e19 it overflows, and the grid's
// arithmetic with it. Cells narrower than the spacing of floats where the outline lies put
// their corners at one place too.
bool cells_have_size(std::span<const Vec2> vertices, std::uint32_t resolution) {
    const Aabb box = local_point_cloud_aabb(vertices);
    const Vec2 extent = box.extents();
    const Real cell = std::max(extent.x, extent.y) / (static_cast<Real>(resolution) - 1.0f);
    const Real farthest = std::max(box.mins.max_abs_component(), box.maxs.max_abs_component());
    return cell > 0.0f && std::isnormal(cell * cell) && cell > farthest * EPSILON;
}

// The decomposition's exact hulls that make valid convex polygons, in part order.
std::vector<ConvexPolygon> decomposition_pieces(std::span<const Vec2> vertices,
                                                std::span<const std::array<std::uint32_t, 2>> indices,
                                                const DecompositionParameters& params) {
    // Without a segment no cell maps to one, and the exact hulls could not be taken.
    if (vertices.empty() || indices.empty()) return {};
    if (!cells_have_size(vertices, params.resolution)) return {};
    const VHACD decomposition = VHACD::decompose(params, vertices, indices, true);
    std::vector<ConvexPolygon> pieces;
    for (std::vector<Vec2>& hull : decomposition.compute_exact_convex_hulls(vertices, indices)) {
        if (std::optional<ConvexPolygon> polygon = ConvexPolygon::from_convex_polyline(std::move(hull)))
            pieces.push_back(std::move(*polygon));
    }
    return pieces;
}

// A compound cannot be empty: no piece gives nothing.
template <class MakeShape>
std::optional<SharedShape> compound_of(std::vector<ConvexPolygon> pieces, MakeShape make_shape) {
    if (pieces.empty()) return std::nullopt;
    std::vector<std::pair<Iso2, SharedShape>> parts;
    parts.reserve(pieces.size());
    for (ConvexPolygon& piece : pieces) parts.emplace_back(Iso2::identity(), SharedShape(make_shape(std::move(piece))));
    return SharedShape::compound(std::move(parts));
}

}  // namespace

std::optional<SharedShape> SharedShape::convex_decomposition(std::span<const Vec2> vertices,
                                                             std::span<const std::array<std::uint32_t, 2>> indices) {
    return convex_decomposition_with_params(vertices, indices, DecompositionParameters{});
}

std::optional<SharedShape> SharedShape::round_convex_decomposition(
    std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices, Real border_radius) {
    return round_convex_decomposition_with_params(vertices, indices, DecompositionParameters{}, border_radius);
}

std::optional<SharedShape> SharedShape::convex_decomposition_with_params(
    std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices,
    const DecompositionParameters& params) {
    return compound_of(decomposition_pieces(vertices, indices, params),
                       [](ConvexPolygon piece) { return std::make_unique<ConvexPolygon>(std::move(piece)); });
}

std::optional<SharedShape> SharedShape::round_convex_decomposition_with_params(
    std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices,
    const DecompositionParameters& params, Real border_radius) {
    return compound_of(decomposition_pieces(vertices, indices, params), [border_radius](ConvexPolygon piece) {
        return std::make_unique<RoundConvexPolygon>(std::move(piece), border_radius);
    });
}

}  // namespace vistel2d
