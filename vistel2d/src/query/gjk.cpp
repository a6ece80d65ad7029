#include "vistel2d/src/query/gjk.hpp"

#include "vistel2d/src/shape/triangle_projection.hpp"

namespace vistel2d {

namespace gjk_detail {

namespace {

bool is_finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

void check_non_finite_min_bound(Vec2 support1, Vec2 support2, Vec2 dir) {
    const bool found_along_a_direction = is_finite(dir) && dir != Vec2::zeros();
    if (found_along_a_direction && (!is_finite(support1) || !is_finite(support2)))
        fatal("assertion failed: min_bound.is_finite()");
}

}  // namespace gjk_detail

namespace {

[[noreturn]] void fatal_simplex_index() { fatal("Index out of bounds."); }

// The origin's projection on a segment seen from slot 0 toward slot 1.
struct SegmentProjection {
    enum class Region { First, Second, Interior } region;
    Vec2 point;
    Real t;
};

SegmentProjection project_origin_on_segment(Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const Real dot = ab.dot(-a);
    const Real sqnab = ab.norm_squared();
    if (dot <= 0.0f) return {SegmentProjection::Region::First, a, 0.0f};
    if (dot >= sqnab) return {SegmentProjection::Region::Second, b, 1.0f};
    if (sqnab == 0.0f) fatal("assertion failed: sqnab != 0.0");
    const Real t = dot / sqnab;
    return {SegmentProjection::Region::Interior, a + ab * t, t};
}

[[noreturn]] void fatal_dim() { fatal("assertion failed: self.dim == 2"); }

}  // namespace

bool VoronoiSimplex::add_point(const CSOPoint& c, Real sq_tolerance) {
    last_dim = dim;
    last_weights = weights;
    last_order = {0, 1, 2};
    for (std::size_t i = 0; i <= dim; ++i) {
        if ((points[i].point - c.point).norm_squared() < sq_tolerance) return false;
    }
    // A triangle ends every run, so a fourth point is a broken precondition.
    if (dim >= 2) fatal_index(dim + 1, points.size());
    ++dim;
    points[dim] = c;
    return true;
}

Vec2 VoronoiSimplex::project_origin_and_reduce() {
    if (dim == 0) {
        weights[0] = 1.0f;
        return points[0].point;
    }
    if (dim == 1) {
        SegmentProjection s = project_origin_on_segment(points[0].point, points[1].point);
        switch (s.region) {
            case SegmentProjection::Region::First:
                weights[0] = 1.0f;
                dim = 0;
                break;
            case SegmentProjection::Region::Second:
                weights[0] = 1.0f;
                std::swap(points[0], points[1]);
                std::swap(last_order[0], last_order[1]);
                dim = 0;
                break;
            case SegmentProjection::Region::Interior:
                weights = {1.0f - s.t, s.t};
                break;
        }
        return s.point;
    }
    if (dim != 2) fatal_dim();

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
                weights = {loc.coords[1], loc.coords[0]};
            } else {
                std::swap(points[1], points[2]);
                std::swap(last_order[1], last_order[2]);
                weights = {loc.coords[0], loc.coords[1]};
            }
            dim = 1;
            break;
        case Kind::OnFace:
        case Kind::OnSolid: break;
    }
    return proj.point;
}

Vec2 VoronoiSimplex::project_origin() const {
    if (dim == 0) return points[0].point;
    if (dim == 1) return project_origin_on_segment(points[0].point, points[1].point).point;
    if (dim != 2) fatal_dim();
    return project_point_on_triangle(points[0].point, points[1].point, points[2].point, Vec2::zeros(), true)
        .first.point;
}

const CSOPoint& VoronoiSimplex::point(std::size_t i) const {
    if (i > dim) fatal_simplex_index();
    return points[i];
}

const CSOPoint& VoronoiSimplex::prev_point(std::size_t i) const {
    if (i > last_dim) fatal_simplex_index();
    return points[last_order[i]];
}

Real VoronoiSimplex::proj_coord(std::size_t i) const {
    if (i > dim) fatal_simplex_index();
    return checked_at(weights, i);
}

Real VoronoiSimplex::prev_proj_coord(std::size_t i) const {
    if (i > last_dim) fatal_simplex_index();
    return checked_at(last_weights, i);
}

bool VoronoiSimplex::contains_point(Vec2 p) const {
    for (std::size_t i = 0; i <= dim; ++i) {
        if (points[i].point == p) return true;
    }
    return false;
}

Real VoronoiSimplex::max_sq_len() const {
    Real best = 0.0f;
    for (std::size_t i = 0; i <= dim; ++i) best = std::fmax(best, points[i].point.norm_squared());
    return best;
}

namespace gjk {

std::pair<Vec2, Vec2> result(const VoronoiSimplex& simplex, bool use_previous) {
    Vec2 p1 = Vec2::zeros();
    Vec2 p2 = Vec2::zeros();
    if (use_previous) {
        for (std::size_t i = 0; i <= simplex.last_dim; ++i) {
            const CSOPoint& p = simplex.prev_point(i);
            const Real w = simplex.prev_proj_coord(i);
            p1 += p.support1 * w;
            p2 += p.support2 * w;
        }
    } else {
        for (std::size_t i = 0; i <= simplex.dim; ++i) {
            const CSOPoint& p = simplex.point(i);
            const Real w = simplex.proj_coord(i);
            p1 += p.support1 * w;
            p2 += p.support2 * w;
        }
    }
    return {p1, p2};
}

}  // namespace gjk

}  // namespace vistel2d
