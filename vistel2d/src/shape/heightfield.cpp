/*
 * Implements the heightfield's queries on the segments that join consecutive heights. The
 * constructor sets one presence flag per cell and caches a box, and that box is recomputed
 * whenever the scale changes. Queries divide x by the horizontal scale to get unscaled coordinates
 * in [−0.5, 0.5], then quantize those to cell indices. A ray cast clips against the cached box,
 * tests the entry cell, then steps cell by cell along the ray until it finds a hit or passes the
 * exit time. Point projections scan present segments, either all of them or those inside a
 * distance window, and keep the nearest.
 */
#include "vistel2d/src/shape/heightfield.hpp"

#include <cmath>
#include <limits>

#include "vistel2d/src/bounding_volume/ray_aabb.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace {

// Where a ray meets a segment: the time along the ray and the parameter along the segment.
// Lines within the tolerance of each other count as collinear (squared distance ≤ ε). Times are in
// units of the direction, so a short direction is a ray like any other: as in the segment's own
// cast, only a vector too short to square acts as a point, and the lines are parallel when the
// sine of their angle squared is at most ε.
std::optional<Real> ray_segment_time(Vec2 o, Vec2 d, Vec2 a, Vec2 b, Real max_time_of_impact) {
    // The ray is o + t·d and the segment is a + s·u. One of four cases is chosen by whether d and
    // u are long enough to square, and the last line accepts only s in [0, 1] and t in [0, max].
    const Vec2 u = b - a;
    const Vec2 r = o - a;
    const Real dd = d.norm_squared();
    const Real uu = u.norm_squared();
    Real t = 0.0f;
    Real s = 0.0f;
    if (!(dd >= POINT_LIKE_SQUARED)) {
        // A ray that does not move hits only where it already lies on the segment.
        if (!(uu >= POINT_LIKE_SQUARED)) {
            // Both are points: the only possible hit is at time 0, with the origin within the
            // tolerance of a.
            if (r.norm_squared() > EPSILON) return std::nullopt;
        } else {
            const Real cross = u.perp(r);
            // cross²/uu is the squared distance from the origin to the segment's line; s places
            // the origin along the segment, and the final range test checks it.
            if (cross * cross > EPSILON * uu) return std::nullopt;
            s = r.dot(u) / uu;
        }
    } else if (!(uu >= POINT_LIKE_SQUARED)) {
        // A point-like segment: hit where the ray passes through it.
        t = -d.dot(r) / dd;
        if ((r + d * t).norm_squared() > EPSILON) return std::nullopt;
    } else {
        const Real k = u.dot(d);
        // denom is dd·uu·sin² of the angle between d and u. For d = (1, 0) and u = (0, 2): dd = 1,
        // uu = 4, k = 0, denom = 4, so the lines are not parallel.
        const Real denom = dd * uu - k * k;
        const Real ru = r.dot(u);
        // The second test catches directions whose dd·uu and k² differ by rounding alone, where
        // the subtraction above can still leave denom slightly above the threshold.
        if (denom <= EPSILON * (dd * uu) || within_ulps(dd * uu, k * k, 4)) {
            // Parallel: only a collinear ray meets the segment, at its origin when it starts on
            // it, else where it reaches the nearer end. A ray merely parallel misses it, unless
            // the directions still differ enough for the lines to cross.
            const Real cross = u.perp(r);
            if (cross * cross > EPSILON * uu) {
                const Real du = d.perp(u);
                // Exactly parallel lines that are not collinear never cross.
                if (du == 0.0f) return std::nullopt;
                // Cross-product solution for where the two lines cross; the final range test
                // decides whether that point lies on both the ray and the segment.
                t = u.perp(r) / du;
                s = d.perp(r) / du;
            } else {
                // Collinear: s is the origin's position along the segment. When s is in [0, 1], t
                // stays 0 because the origin already lies on the segment.
                s = ru / uu;
                if (s < 0.0f) {
                    if (!(k > 0.0f)) return std::nullopt;
                    // The origin lies before a, so only a ray moving towards b (k > 0) reaches a.
                    // Example: a = (0, 0), b = (2, 0), o = (−1, 0), d = (1, 0) gives ru = −2, uu =
                    // 4, k = 2, s = −0.5, so t = 1 at a.
                    t = -ru / k;
                    s = 0.0f;
                } else if (s > 1.0f) {
                    if (!(k < 0.0f)) return std::nullopt;
                    // The origin lies past b, so only a ray moving back (k < 0) reaches b.
                    t = (uu - ru) / k;
                    s = 1.0f;
                }
            }
        } else {
            // Time and parameter where the lines cross. Example: o = (−1, 1), d = (1, 0), a = (0,
            // 0), b = (0, 2) gives ru = 2, d·r = −1, denom = 4, so t = 1 and s = 0.5, the point
            // (0, 1).
            t = (k * ru - d.dot(r) * uu) / denom;
            s = (ru + k * t) / uu;
        }
    }
    if (s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= max_time_of_impact) return t;
    return std::nullopt;
}

}  // namespace

HeightField::HeightField(std::vector<Real> heights, Vec2 scale) : heights_(std::move(heights)), scale_(scale) {
    if (heights_.size() < 2) fatal("A heightfield heights must have at least 2 elements.");
    // One flag per cell, all present; the fatal check above guarantees at least one cell.
    status_.assign(heights_.size() - 1, true);
    update_aabb();
}

void HeightField::update_aabb() {
    Real lo = heights_[0];
    Real hi = heights_[0];
    for (Real h : heights_) {
        lo = std::fmin(lo, h);
        hi = std::fmax(hi, h);
    }
    // The ends are put in order so that a negative scale still gives a valid box.
    const auto [x0, x1] = std::pair{-0.5f * scale_.x, 0.5f * scale_.x};
    const auto [y0, y1] = std::pair{lo * scale_.y, hi * scale_.y};
    aabb_ = {{std::fmin(x0, x1), std::fmin(y0, y1)}, {std::fmax(x0, x1), std::fmax(y0, y1)}};
}

Segment HeightField::cell_segment(std::uint32_t i) const {
    const Real h = unit_cell_width();
    // Cell i spans unscaled x from i·h − 0.5 to i·h − 0.5 + h. With 3 heights, h = 0.5, so cell 1
    // spans [0, 0.5] before scaling.
    const Real x0 = static_cast<Real>(i) * h - 0.5f;
    const Real x1 = x0 + h;
    return {{x0 * scale_.x, heights_[i] * scale_.y}, {x1 * scale_.x, heights_[i + 1] * scale_.y}};
}

std::optional<Segment> HeightField::segment_at(std::uint32_t i) const {
    if (i >= num_cells() || !status_[i]) return std::nullopt;
    return cell_segment(i);
}

bool HeightField::is_segment_removed(std::uint32_t i) const {
    // Unlike segment_at, an out-of-range index is fatal here rather than giving nothing.
    if (i >= status_.size()) fatal("Matrix index out of bounds.");
    return !status_[i];
}

void HeightField::set_segment_removed(std::uint32_t i, bool removed) {
    if (i >= status_.size()) fatal("Matrix index out of bounds.");
    // status_ stores presence, which is the negation of removed.
    status_[i] = !removed;
}

std::pair<Real, Real> HeightField::unscaled_range(Real lo, Real hi, Real s) {
    const Real a = lo / s;
    const Real b = hi / s;
    // signbit makes −0 count as negative too, so the returned pair is in increasing order for
    // either sign of s.
    return std::signbit(s) ? std::pair{b, a} : std::pair{a, b};
}

std::uint32_t HeightField::quantize_floor(Real u, Real cell_size) const {
    // The +0.5 shift maps the field's left end to 0. The negated test sends NaN and anything not
    // above 0 to cell 0.
    const Real i = std::floor((u + 0.5f) / cell_size);
    if (!(i > 0.0f)) return 0;
    const std::uint32_t max = num_cells() - 1;
    const auto q = saturating_cast<std::uint32_t>(i);
    // Clamping to the last cell keeps the right edge inside: with 3 heights and u = 0.5,
    // floor(1/0.5) = 2, which becomes cell 1.
    return q < max ? q : max;
}

std::uint32_t HeightField::quantize_ceil(Real u, Real cell_size) const {
    const Real i = std::ceil((u + 0.5f) / cell_size);
    if (!(i > 0.0f)) return 0;
    const std::uint32_t max = num_cells();
    const auto q = saturating_cast<std::uint32_t>(i);
    // This is an exclusive upper bound, clamped to num_cells(). Example: u = 0.1, h = 0.5 gives
    // ceil(1.2) = 2.
    return q < max ? q : max;
}

std::optional<std::uint32_t> HeightField::cell_at_point(Vec2 p) const {
    const Real u = p.x / scale_.x;
    // Points exactly on either edge are accepted, and quantize_floor keeps them in the first or
    // last cell.
    if (std::fabs(u) > 0.5f) return std::nullopt;
    return quantize_floor(u, unit_cell_width());
}

std::optional<Real> HeightField::height_at_point(Vec2 p) const {
    const std::optional<std::uint32_t> cell = cell_at_point(p);
    if (!cell) return std::nullopt;
    const std::optional<Segment> seg = segment_at(*cell);
    if (!seg) return std::nullopt;
    // The vertical line through p against the segment's line.
    const Vec2 u = seg->b - seg->a;
    const Vec2 r = seg->a - p;
    const Real uu = u.norm_squared();
    // With a point-like or vertical segment, t stays r.y and the result is the height of a.
    Real t = r.y;
    if (uu > EPSILON) {
        const Real denom = uu - u.y * u.y;
        if (!(denom <= EPSILON) && !within_ulps(uu, u.y * u.y, 4)) {
            // Solves p + (0, t) = a + s·u: denom is u.x², so s = −r.x/u.x and t = r.y + s·u.y.
            // Example: a = (0, 1), b = (1, 3), p = (0.5, 0) gives s = 0.5, t = 2, result 2. The
            // height is on the line and is not clamped to the segment.
            const Real s = (u.y * r.y - u.dot(r)) / denom;
            t = u.y * s + r.y;
        }
    }
    return p.y + t;
}

std::pair<std::int64_t, std::int64_t> HeightField::unclamped_elements_range_in_local_aabb(const Aabb& box) const {
    const auto [u0, u1] = unscaled_range(box.mins.x, box.maxs.x, scale_.x);
    const Real h = unit_cell_width();
    // Floor for the first cell and ceil for the exclusive last; the indices are not clamped to [0,
    // num_cells()], so they can be negative or past the end.
    return {saturating_cast<std::int64_t>(std::floor((u0 + 0.5f) / h)),
            saturating_cast<std::int64_t>(std::ceil((u1 + 0.5f) / h))};
}

HeightField HeightField::scaled(Vec2 factor) && {
    // Consumes the field: the scale is multiplied in place and the field is moved out.
    set_scale(scale_.component_mul(factor));
    return std::move(*this);
}

void HeightField::set_scale(Vec2 new_scale) {
    scale_ = new_scale;
    update_aabb();
}

std::pair<std::vector<Vec2>, std::vector<std::array<std::uint32_t, 2>>> HeightField::to_polyline() const {
    std::vector<Vec2> vertices;
    std::vector<std::array<std::uint32_t, 2>> indices;
    for (const Segment& seg : segments()) {
        const auto k = static_cast<std::uint32_t>(vertices.size());
        // A segment shares the previous vertex only when that vertex equals its start. A removed
        // cell in between breaks the chain, because the next present segment starts at a different
        // x. Three consecutive present segments give 4 vertices and pairs [0, 1], [1, 2], [2, 3].
        if (k == 0 || !(vertices.back() == seg.a)) {
            indices.push_back({k, k + 1});
            vertices.push_back(seg.a);
            vertices.push_back(seg.b);
        } else {
            indices.push_back({k - 1, k});
            vertices.push_back(seg.b);
        }
    }
    return {std::move(vertices), std::move(indices)};
}

std::optional<Real> HeightField::cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const {
    auto hit = cast_local_ray_and_get_normal(ray, max_time_of_impact, solid);
    if (!hit) return std::nullopt;
    return hit->time_of_impact;
}

// The solid flag is unused: a hit is reported only where the ray crosses a segment.
std::optional<RayHit> HeightField::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                                 bool) const {
    const Vec2 o = ray.origin;
    const Vec2 d = ray.dir;
    const std::optional<ClippedLine> clip = clip_aabb_line(aabb_, o, d);
    // Nothing when the line misses the box or the box lies wholly behind the origin.
    if (!clip || clip->exit.t < 0.0f) return std::nullopt;
    // A ray starting inside the box enters at time 0.
    const Real te = std::fmax(clip->entry.t, 0.0f);
    if (te > max_time_of_impact) return std::nullopt;

    const auto n = static_cast<std::uint32_t>(heights_.size());
    const std::uint32_t cells = n - 1;
    const Real h = unit_cell_width();

    auto test = [&](std::uint32_t i) -> std::optional<RayHit> {
        if (i >= cells || !status_[i]) return std::nullopt;
        const Segment seg = cell_segment(i);
        const std::optional<Real> t = ray_segment_time(o, d, seg.a, seg.b, max_time_of_impact);
        if (!t) return std::nullopt;
        const Vec2 u = seg.b - seg.a;
        // u turned clockwise, for example (0, −1) for a segment along +x. It is not flipped
        // towards the ray; the feature id records the side instead, i when the ray travels against
        // the normal and i + cells otherwise.
        Vec2 normal{u.y, -u.x};
        // A point-like segment (zero horizontal scale, equal heights) has no normal of its own:
        // it faces the ray.
        if (!normal.try_normalize(0.0f, normal)) normal = -d.normalize();
        const std::uint32_t feature = d.dot(normal) <= 0.0f ? i : i + cells;
        return RayHit{*t, normal, FeatureId::face(feature)};
    };

    // The start cell, from the entry point in unscaled coordinates.
    const Real x = (o.x + te * d.x) / scale_.x;
    std::uint32_t i = 0;
    if (std::fabs(x) > 0.5f) {
        // An entry point beyond either end, as rounding can give, starts at the nearest end cell.
        i = x > 0.0f ? cells - 1 : 0;
    } else {
        i = quantize_floor(x, h);
    }
    if (auto hit = test(i)) return hit;
    // A vertical ray stays in one cell, so the first test decides.
    if (d.x == 0.0f) return std::nullopt;

    const Real tmax = std::fmin(clip->exit.t, max_time_of_impact);
    // Cell indices grow along +x, or along −x under a negative horizontal scale.
    const bool increasing = (d.x > 0.0f) != std::signbit(scale_.x);
    // The local x of cell j's unscaled left edge; under a negative scale this is its right edge in
    // local x.
    auto cell_left_x = [&](std::uint32_t j) { return static_cast<Real>(j) * h * scale_.x - 0.5f * scale_.x; };
    while (true) {
        Real crossing = 0.0f;
        if (increasing) {
            // After stepping to i = cells, test returns nothing, and the next pass stops here.
            if (i >= cells) return std::nullopt;
            ++i;
            // Time at which the ray crosses into cell i through its near edge.
            crossing = (cell_left_x(i) - o.x) / d.x;
        } else {
            if (i == 0) return std::nullopt;
            // Time at which the ray leaves cell i through its left edge into cell i − 1.
            crossing = (cell_left_x(i) - o.x) / d.x;
            --i;
        }
        // The next cell begins beyond the clip exit or the maximum time, so no later cell can be
        // hit.
        if (crossing >= tmax) return std::nullopt;
        if (auto hit = test(i)) return hit;
    }
}

PointProjection HeightField::project_local_point(Vec2 point, bool) const {
    // With every segment removed, the point itself comes back marked as not inside.
    PointProjection best{false, point};
    Real best_sq = std::numeric_limits<Real>::infinity();
    for (std::uint32_t i = 0; i < num_cells(); ++i) {
        if (!status_[i]) continue;
        // Each segment is projected hollow and its location is discarded.
        const PointProjection proj = cell_segment(i).project_local_point_and_get_location(point, false).first;
        const Real sq = (proj.point - point).norm_squared();
        if (sq < best_sq) {
            best_sq = sq;
            best = proj;
        }
    }
    return best;
}

std::optional<PointProjection> HeightField::project_local_point_with_max_dist(Vec2 point, bool,
                                                                              Real max_dist) const {
    const auto [u0, u1] = unscaled_range(point.x - max_dist, point.x + max_dist, scale_.x);
    // The x window lies wholly outside the field.
    if (u1 < -0.5f || u0 > 0.5f) return std::nullopt;
    const Real h = unit_cell_width();
    const std::uint32_t first = quantize_floor(u0, h);
    // Computed directly rather than by quantize_ceil, so a window ending left of the field gives
    // nothing instead of cell 0.
    const Real last_cell = std::ceil((u1 + 0.5f) / h);
    if (!(last_cell > 0.0f)) return std::nullopt;
    const std::uint32_t last = std::min(saturating_cast<std::uint32_t>(last_cell), num_cells());
    if (last <= first) return std::nullopt;
    // Window on unscaled heights, used to skip cells whose two heights both lie above it or both
    // below it.
    const auto [y0, y1] = unscaled_range(point.y - max_dist, point.y + max_dist, scale_.y);

    std::optional<PointProjection> best;
    Real best_sq = std::numeric_limits<Real>::infinity();
    for (std::uint32_t i = first; i < last; ++i) {
        if (!status_[i] || cell_outside_heights(i, y0, y1)) continue;
        const PointProjection proj = cell_segment(i).project_local_point_and_get_location(point, false).first;
        const Real sq = (proj.point - point).norm_squared();
        if (sq < best_sq) {
            best_sq = sq;
            best = proj;
        }
    }
    // The window is a square, so a nearest point in its corner can still lie beyond max_dist. An
    // offset of (0.8, 0.8) with max_dist 1 is about 1.13 away, so nothing is returned.
    if (best && (best->point - point).norm() <= max_dist) return best;
    return std::nullopt;
}

void HeightField::debug_fmt(std::ostream& os) const {
    os << "HeightField { heights: [";
    for (std::size_t i = 0; i < heights_.size(); ++i) os << (i > 0 ? ", " : "") << heights_[i];
    os << "], status: [";
    for (std::size_t i = 0; i < status_.size(); ++i) os << (i > 0 ? ", " : "") << (status_[i] ? "true" : "false");
    os << "], scale: " << scale_ << ", aabb: " << aabb_ << " }";
}

}  // namespace vistel2d
