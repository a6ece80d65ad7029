#include "vistel2d/src/utils/geometry.hpp"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <vector>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace {

constexpr const char* EMPTY_CENTER = "Cannot compute the center of less than 1 point.";

// 1/n is formed in 64 bits, then narrowed once.
Vec2 center_nonempty(std::span<const Vec2> points) {
    const Real denom = static_cast<Real>(1.0 / static_cast<double>(points.size()));
    Vec2 res = points[0] * denom;
    for (std::size_t i = 1; i < points.size(); ++i) res += points[i] * denom;
    return res;
}

// The covariance's 1/n stays in 32 bits.
Mat2 cov_about(std::span<const Vec2> points, Vec2 c) {
    const Real denom = 1.0f / static_cast<Real>(points.size());
    Mat2 res = Mat2::zeros();
    for (Vec2 p : points) {
        Vec2 d = p - c;
        res = res + Mat2{d.x * d.x, d.x * d.y, d.y * d.x, d.y * d.y} * denom;
    }
    return res;
}

// Finite points beyond about 1e19 square past the largest float, and their covariance is lost:
// that of the points scaled by a power of two has the same eigenvectors. Points holding a NaN or
// an infinity keep theirs.
Mat2 covariance_in_range(std::span<const Vec2> points, const Mat2& covariance) {
    const bool finite = std::isfinite(covariance.m11) && std::isfinite(covariance.m12) &&
                        std::isfinite(covariance.m21) && std::isfinite(covariance.m22);
    if (finite) [[likely]] return covariance;
    Real largest = 0.0f;
    for (Vec2 p : points) largest = std::fmax(largest, p.max_abs_component());
    if (!std::isfinite(largest) || largest == 0.0f) return covariance;
    const Real scale = power_of_two_scale_to(largest, 40);
    std::vector<Vec2> scaled(points.begin(), points.end());
    for (Vec2& p : scaled) p = p * scale;
    return cov(scaled);
}

}  // namespace

Vec2 center(std::span<const Vec2> points) {
    if (points.empty()) fatal(EMPTY_CENTER);
    return center_nonempty(points);
}

Mat2 cov(std::span<const Vec2> points) { return center_cov(points).second; }

std::pair<Vec2, Mat2> center_cov(std::span<const Vec2> points) {
    Vec2 c = center(points);
    return {c, cov_about(points, c)};
}

std::pair<Iso2, Vec2> obb(std::span<const Vec2> points) {
    const Mat2 covariance = covariance_in_range(points, cov(points));

    Eigen::Matrix2f m;
    m << covariance.m11, covariance.m12, covariance.m21, covariance.m22;
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2f> solver(m, Eigen::ComputeEigenvectors);
    if (solver.info() != Eigen::Success) fatal("The eigendecomposition of the covariance matrix failed.");
    Eigen::Vector2f u = solver.eigenvectors().col(0);

    const Rot2 rot{u.x(), u.y()};
    const Vec2 axis1{u.x(), u.y()};
    const Vec2 axis2{-u.y(), u.x()};

    Vec2 mins = Vec2::repeat(REAL_MAX);
    Vec2 maxs = Vec2::repeat(-REAL_MAX);
    for (Vec2 p : points) {
        Vec2 proj{p.dot(axis1), p.dot(axis2)};
        mins = mins.inf(proj);
        maxs = maxs.sup(proj);
    }

    Vec2 half_extents = (maxs - mins) / 2.0f;
    Vec2 local_center = (maxs + mins) / 2.0f;
    return {Iso2{rot, rot * local_center}, half_extents};
}

CornerDirection corner_direction(Vec2 p1, Vec2 p2, Vec2 p3) {
    Real v = (p1 - p2).perp(p3 - p2);
    if (std::isnan(v)) fatal("Found NaN while computing corner direction.");
    if (v < 0.0f) return CornerDirection::CounterClockwise;
    if (v > 0.0f) return CornerDirection::Clockwise;
    return CornerDirection::None;
}

std::optional<bool> is_point_in_triangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    const CornerDirection d1 = corner_direction(p, a, b);
    const CornerDirection d2 = corner_direction(p, b, c);
    const CornerDirection d3 = corner_direction(p, c, a);
    constexpr auto NONE = CornerDirection::None;
    if (d1 == NONE && d2 == NONE && d3 == NONE) return std::nullopt;

    // A zero code agrees with either side, so the border counts as inside.
    constexpr auto CCW = CornerDirection::CounterClockwise;
    constexpr auto CW = CornerDirection::Clockwise;
    const bool has_ccw = d1 == CCW || d2 == CCW || d3 == CCW;
    const bool has_cw = d1 == CW || d2 == CW || d3 == CW;
    return !has_ccw || !has_cw;
}

bool point_in_poly2d(Vec2 p, std::span<const Vec2> polygon) {
    if (polygon.empty()) return false;
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec2 a = polygon[i == 0 ? polygon.size() - 1 : i - 1];
        const Vec2 b = polygon[i];
        const Real f = (p - a).perp(b - a);
        if ((p.y >= a.y && f < 0.0f && p.y < b.y) || (p.y < a.y && f > 0.0f && !(p.y < b.y))) ++crossings;
    }
    return crossings % 2 == 1;
}

bool point_in_convex_poly2d(Vec2 p, std::span<const Vec2> polygon) {
    if (polygon.empty()) return false;
    Real kept = 0.0f;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec2 a = polygon[i];
        const Vec2 b = polygon[i + 1 == polygon.size() ? 0 : i + 1];
        const Real g = (p - a).perp(b - a);
        if (kept == 0.0f) {
            kept = g;
        } else if (g * kept < 0.0f) {
            return false;
        }
    }
    return true;
}

std::ostream& operator<<(std::ostream& os, const SegmentsIntersection& i) {
    if (i.is_point()) return os << "Point { loc1: " << i.first_loc1 << ", loc2: " << i.first_loc2 << " }";
    return os << "Overlap { first_loc1: " << i.first_loc1 << ", first_loc2: " << i.first_loc2
              << ", second_loc1: " << i.second_loc1 << ", second_loc2: " << i.second_loc2 << " }";
}

namespace {

SegmentPointLocation location_from_param(Real s) {
    if (s == 0.0f) return SegmentPointLocation::on_vertex(0);
    if (s == 1.0f) return SegmentPointLocation::on_vertex(1);
    return SegmentPointLocation::on_edge({1.0f - s, s});
}

// Location of r on the segment (p, q), r being known to lie on its line. The parameter is read
// along the segment's longer axis: a nearly vertical segment would give a meaningless ratio of
// tiny x differences.
std::optional<SegmentPointLocation> locate_on_collinear(Vec2 p, Vec2 q, Vec2 r) {
    const Vec2 pq = q - p;
    if (pq.x == 0.0f && pq.y == 0.0f) {
        if (r == p) return SegmentPointLocation::on_vertex(0);
        return std::nullopt;
    }
    const int axis = std::fabs(pq.x) >= std::fabs(pq.y) ? 0 : 1;
    const Real pa = p[axis], qa = q[axis], ra = r[axis];
    if (pa <= ra && ra <= qa) {
        Real s = (ra - pa) / (qa - pa);
        return SegmentPointLocation::on_edge({1.0f - s, s});
    }
    if (qa <= ra && ra <= pa) {
        Real s = (ra - qa) / (pa - qa);
        return SegmentPointLocation::on_edge({s, 1.0f - s});
    }
    return std::nullopt;
}

}  // namespace

std::optional<SegmentsIntersection> segments_intersection2d(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Real epsilon) {
    const Real denom = a.x * (d.y - c.y) + b.x * (c.y - d.y) + d.x * (b.y - a.y) + c.x * (a.y - b.y);
    const Real len_ab = (b - a).norm();
    const Real len_cd = (d - c).norm();
    // |denom| is |ab|·|cd|·sin(angle): thresholds scale with both lengths, or short crossing
    // segments would pass for parallel ones.
    const Real lengths = len_ab * len_cd;
    const Real abs_denom = std::fabs(denom);

    if (!(abs_denom < epsilon * lengths || abs_denom <= EPSILON * lengths)) {
        const Real s = (a.x * (d.y - c.y) + c.x * (a.y - d.y) + d.x * (c.y - a.y)) / denom;
        const Real t = -(a.x * (c.y - b.y) + b.x * (a.y - c.y) + c.x * (b.y - a.y)) / denom;
        if (s < 0.0f || s > 1.0f || t < 0.0f || t > 1.0f) return std::nullopt;
        return SegmentsIntersection::point(location_from_param(s), location_from_param(t));
    }

    // Parallel. They share a line when the shorter segment's start lies within epsilon times the
    // longer one's length of the longer one's line; measuring from the longer one keeps a
    // degenerate segment from passing for collinear with everything.
    const Real off_line = len_ab >= len_cd ? (b - a).perp(c - a) : (d - c).perp(a - c);
    const Real longest = len_ab >= len_cd ? len_ab : len_cd;
    if (std::fabs(off_line) > epsilon * longest * longest) return std::nullopt;

    const auto c_on_ab = locate_on_collinear(a, b, c);
    const auto d_on_ab = locate_on_collinear(a, b, d);
    const auto a_on_cd = locate_on_collinear(c, d, a);
    const auto b_on_cd = locate_on_collinear(c, d, b);
    using L = SegmentPointLocation;

    if (c_on_ab && d_on_ab) return SegmentsIntersection::overlap(*c_on_ab, L::on_vertex(0), *d_on_ab, L::on_vertex(1));
    if (a_on_cd && b_on_cd) return SegmentsIntersection::overlap(L::on_vertex(0), *a_on_cd, L::on_vertex(1), *b_on_cd);
    if (c_on_ab && b_on_cd) return SegmentsIntersection::overlap(*c_on_ab, L::on_vertex(0), L::on_vertex(1), *b_on_cd);
    if (d_on_ab && b_on_cd) return SegmentsIntersection::overlap(*d_on_ab, L::on_vertex(1), L::on_vertex(1), *b_on_cd);
    if (c_on_ab && a_on_cd) return SegmentsIntersection::overlap(*c_on_ab, L::on_vertex(0), L::on_vertex(0), *a_on_cd);
    if (d_on_ab && a_on_cd) return SegmentsIntersection::overlap(*d_on_ab, L::on_vertex(1), L::on_vertex(0), *a_on_cd);
    return std::nullopt;
}

}  // namespace vistel2d
