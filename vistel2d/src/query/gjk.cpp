/*
 * Helpers of the GJK query and the simplex it keeps. They test whether a non-finite bound came
 * from overflow, choose a scale for pairs with huge coordinates, and orient a segment's normal.
 * They also decide whether a projection is the origin and, when a run stops without converging,
 * replace its outcome with the exact contact of the cores. The simplex methods reduce a triangle
 * to the feature nearest the origin and keep points, weights and last_order paired. They also
 * project the origin, test membership, and measure rounding and extent.
 */
#include "vistel2d/src/query/gjk.hpp"

#include "vistel2d/src/query/core_contact.hpp"

namespace vistel2d {

namespace gjk_detail {

// True only when a real direction was searched and the supports hold no NaN under a finite pose,
// so infinity came from overflow. It returns false for a zero or non-finite direction and aborts
// otherwise.
bool non_finite_min_bound_overflows(Vec2 local1, Vec2 local2, const Iso2& pos12, Vec2 dir) {
    const bool found_along_a_direction = is_finite(dir) && dir != Vec2::zeros();
    if (!found_along_a_direction) return false;
    const bool finite_pose = is_finite(pos12);
    // A support point can be infinite by overflow alone (a rounded shape's border added to a
    // corner near the largest float); a NaN cannot.
    const bool nan_support = std::isnan(local1.x) || std::isnan(local1.y) || std::isnan(local2.x) || std::isnan(local2.y);
    if (nan_support || !finite_pose) fatal("assertion failed: min_bound.is_finite()");
    return true;
}

Real scale_down_to_range(Real largest_coordinate) {
    // A shape whose own support points overflow cannot be brought back: 1 asks for no new run.
    if (!(largest_coordinate > 0x1p40f) || std::isinf(largest_coordinate)) return 1.0f;
    return power_of_two_scale_to(largest_coordinate, 40);
}

Vec2 segment_normal_toward(const VoronoiSimplex& simplex, Vec2 dir) {
    const Vec2 e = simplex.points[1].point - simplex.points[0].point;
    const Real sq = e.norm_squared();
    // A segment too short to give a normal falls back to the search direction itself.
    if (!(sq > EPSILON_SQUARED)) return dir;
    const Vec2 n = Vec2{e.y, -e.x} / std::sqrt(sq);
    // For example, points (0,0) and (2,0) give n = (0,-1). Against dir (0,1) the dot product is
    // negative, so (0,1) is returned.
    return n.dot(dir) < 0.0f ? -n : n;
}

bool within_resolution(const VoronoiSimplex& simplex, Vec2 proj, const GjkTolerances& tol) {
    // The reach is the larger of the tolerance length and what rounding alone may shift, so large
    // shapes are not held to a tolerance below their float spacing.
    const Real reach = std::fmax(tol.length(GJK_EPS_TOL_SQRT), simplex.rounding());
    return proj.norm_squared() <= reach * reach;
}

GjkOutcome outcome_at_stop(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2, Real max_dist,
                           bool exact_dist, const GjkOutcome& stopped) {
    const std::optional<CoreContact> c = core_contact(pos12, g1, g2);
    if (!c) return stopped;
    // Checks run in order. A distance beyond the margin wins, then overlap, then the margin-only
    // answer.
    if (c->dist > max_dist) return GjkOutcome::beyond_margin(c->normal);
    // The negated comparison also sends a NaN distance here.
    if (!(c->dist > 0.0f)) return GjkOutcome::origin_enclosed_measured(c->point1, c->point2, c->normal);
    if (!exact_dist) return GjkOutcome::within_margin(c->normal);
    return GjkOutcome::witness_points(c->point1, c->point2, c->normal);
}

void fatal_simplex_index() { fatal("Index out of bounds."); }

void fatal_dim() { fatal("assertion failed: self.dim == 2"); }

}  // namespace gjk_detail

Vec2 VoronoiSimplex::project_origin_and_reduce_triangle() {
    // The edge and vertex cases reorder slots so that the kept points are always the leading ones.
    // last_order is swapped alongside so that it stays with its point.
    auto [proj, loc] = project_point_on_triangle(points[0].point, points[1].point, points[2].point, Vec2::zeros(),
                                                 true);
    using Kind = TrianglePointLocation::Kind;
    switch (loc.kind) {
        case Kind::OnVertex: {
            std::size_t i = loc.index;
            std::swap(points[0], points[i]);
            std::swap(last_order[0], last_order[i]);
            weights[0] = 1.0f;
            dim = 0;
            break;
        }
        case Kind::OnEdge:
            if (loc.index == 0) {
                weights = {loc.coords[0], loc.coords[1]};
            } else if (loc.index == 1) {
                std::swap(points[0], points[2]);
                std::swap(last_order[0], last_order[2]);
                // The ends now sit in reverse of the edge's own order, so the barycentric
                // coordinates swap too.
                weights = {loc.coords[1], loc.coords[0]};
            } else {
                std::swap(points[1], points[2]);
                std::swap(last_order[1], last_order[2]);
                weights = {loc.coords[0], loc.coords[1]};
            }
            dim = 1;
            break;
        case Kind::OnFace:
        // The origin lies inside: the triangle stays whole.
        case Kind::OnSolid: break;
    }
    return proj.point;
}

Vec2 VoronoiSimplex::project_origin() const {
    if (dim == 0) return points[0].point;
    if (dim == 1) return gjk_detail::project_origin_on_segment(points[0].point, points[1].point).point;
    // Only dimensions 0 to 2 exist; anything else aborts.
    if (dim != 2) gjk_detail::fatal_dim();
    return project_point_on_triangle(points[0].point, points[1].point, points[2].point, Vec2::zeros(), true)
        .first.point;
}

bool VoronoiSimplex::contains_point(Vec2 p) const {
    for (std::size_t i = 0; i <= dim; ++i) {
        // Exact equality, with no tolerance.
        if (points[i].point == p) return true;
    }
    return false;
}

Real VoronoiSimplex::rounding() const { return rounding_of(std::span(points.data(), dim + 1)); }

Real VoronoiSimplex::max_sq_len() const {
    Real best = 0.0f;
    // At least one point is always read, since dim + 1 is at least 1.
    for (std::size_t i = 0; i <= dim; ++i) best = std::fmax(best, points[i].point.norm_squared());
    return best;
}

}  // namespace vistel2d
