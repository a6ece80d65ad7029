#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/shape/triangle_projection.hpp"
#include "vistel2d/src/types/ray.hpp"
#include "vistel2d/src/types/support_map.hpp"
#include "vistel2d/src/utils/constants.hpp"

// Closest points, overlap, ray casts and translational distances of convex shapes given by their
// support points. Shape 1 stands in its own frame; shape 2 is placed in that frame by `pos12`.
// Every algorithm works on their configuration-space obstacle {a − b}: the shapes overlap exactly
// when it holds the origin. The routines are templates over the shape types so that concrete
// shapes get their support operation called directly; `SupportMap` works for any of them.

namespace vistel2d {

class ConvexPolygon;
class Cuboid;
class Segment;
class Triangle;

// Support points added by one run before it gives up.
inline constexpr int GJK_MAX_ITERATIONS = 100;

// The absolute tolerances of GJK, EPA and the projections, for shapes of a given size. Below
// size 1 every length threshold shrinks with the size (a squared one with its square), so that the
// features of small shapes stay above them; from size 1 up they are the fixed values, bit for bit.
struct GjkTolerances {
    Real scale = 1.0f;
    Real scale_squared = 1.0f;

    // A NaN size counts as 1.
    static GjkTolerances for_size(Real size) {
        const Real s = min_ignoring_nan(1.0f, size);
        return {s, s * s};
    }
    // The larger of the two sizes decides, a NaN one being ignored.
    template <class G1, class G2>
    static GjkTolerances for_shapes(const G1& g1, const G2& g2) {
        return for_size(max_ignoring_nan(g1.local_size(), g2.local_size()));
    }

    Real length(Real tolerance) const { return tolerance * scale; }
    Real squared(Real tolerance) const { return tolerance * scale_squared; }
    // GJK's ε as a length, and as the bound on squared lengths at which points coincide.
    Real eps() const { return length(GJK_EPS_TOL); }
    Real eps_squared() const { return squared(GJK_EPS_TOL_SQUARED); }
};

// A point of the obstacle with the two support points it came from, both in frame 1.
struct CSOPoint {
    Vec2 point{};
    Vec2 support1{};
    Vec2 support2{};

    static constexpr CSOPoint new_(Vec2 p1, Vec2 p2) { return {p1 - p2, p1, p2}; }
    static constexpr CSOPoint origin() { return {}; }
    static constexpr CSOPoint single_point(Vec2 p) { return {p, p, Vec2::zeros()}; }

    // Moves the obstacle point only; the support points stay on the shapes.
    constexpr CSOPoint translate(Vec2 v) const { return {point + v, support1, support2}; }
    constexpr void translate_mut(Vec2 v) { point += v; }

    // The obstacle's support point toward `dir` (any length, passed on unchanged). Inlined with
    // the shapes' support operations into every run, however large the run's loop grows.
    template <class G1, class G2>
    [[gnu::always_inline, gnu::flatten]] static CSOPoint from_shapes(const Iso2& pos12, const G1& g1, const G2& g2,
                                                                     Vec2 dir) {
        return new_(g1.local_support_point(dir), support_point_of(g2, pos12, -dir));
    }

    constexpr bool operator==(const CSOPoint&) const = default;
};

// A projection or a distance computed from points rounds by a few units in the last place of
// their coordinates.
inline constexpr Real GJK_ROUNDING = 16.0f * EPSILON;

// The largest coordinate of an obstacle point and of the two support points it came from.
inline Real cso_point_magnitude(const CSOPoint& p) {
    return std::fmax(p.point.max_abs_component(),
                     std::fmax(p.support1.max_abs_component(), p.support2.max_abs_component()));
}

// How far from the origin rounding alone may put a point or a distance computed from `points`.
inline Real rounding_of(std::span<const CSOPoint> points) {
    Real largest = 0.0f;
    for (const CSOPoint& p : points) largest = std::fmax(largest, cso_point_magnitude(p));
    return GJK_ROUNDING * largest;
}

// A support map reduced to the origin of its frame.
class ConstantOrigin final : public SupportMap {
public:
    Vec2 local_support_point(Vec2) const override { return Vec2::zeros(); }
    Vec2 local_support_point_toward(Vec2) const override { return Vec2::zeros(); }
    Vec2 support_point(const Iso2& pose, Vec2) const override { return pose.translation; }
    Vec2 support_point_toward(const Iso2& pose, Vec2) const override { return pose.translation; }
    Real local_size() const override { return 0.0f; }
};

// A support map reduced to one point.
class ConstantPoint final : public SupportMap {
public:
    Vec2 point{};

    ConstantPoint() = default;
    explicit ConstantPoint(Vec2 p) : point(p) {}

    Vec2 local_support_point(Vec2) const override { return point; }
    Vec2 local_support_point_toward(Vec2) const override { return point; }
    Vec2 support_point(const Iso2& pose, Vec2) const override { return pose.transform_point(point); }
    Vec2 support_point_toward(const Iso2& pose, Vec2) const override { return pose.transform_point(point); }
    Real local_size() const override { return 2.0f * point.max_abs_component(); }
};

// The working simplex of one run: up to three obstacle points. The caller owns it, seeds it with
// `reset_to_point` and may read it afterwards (the expanding polytope starts from it).
struct VoronoiSimplex {
    // For each slot in use before the last `add_point`, the slot where that point lies now.
    std::array<std::size_t, 3> last_order{0, 1, 2};
    std::size_t last_dim = 0;
    std::array<Real, 2> last_weights{};
    std::array<CSOPoint, 3> points{};
    // Barycentric weights of the origin's projection over slots 0 and 1; a triangle keeps the
    // weights of the reduction before it.
    std::array<Real, 2> weights{};
    // 0 one point, 1 a segment, 2 a triangle.
    std::size_t dim = 0;

    void reset_to_point(const CSOPoint& p) {
        dim = 0;
        last_dim = 0;
        points[0] = p;
    }
    // False when the point lies within the tolerance of a stored one (nothing added then): its
    // squared distance is below `sq_tolerance`.
    bool add_point(const CSOPoint& c, Real sq_tolerance = GJK_EPS_TOL);
    // The point of the simplex nearest the origin; only the feature holding it is kept.
    Vec2 project_origin_and_reduce();
    // The same point, simplex unchanged.
    Vec2 project_origin() const;
    // The triangle case of `project_origin_and_reduce`, out of line so that the rest inlines.
    Vec2 project_origin_and_reduce_triangle();

    const CSOPoint& point(std::size_t i) const;
    // The point that was in slot i when the last `add_point` began.
    const CSOPoint& prev_point(std::size_t i) const;
    Real proj_coord(std::size_t i) const;
    Real prev_proj_coord(std::size_t i) const;

    template <class F>
    void modify_pnts(F&& f) {
        for (std::size_t i = 0; i <= dim; ++i) f(points[i]);
    }
    bool contains_point(Vec2 p) const;
    Real max_sq_len() const;
    // How far from the origin rounding alone may put a point computed from the points in use
    // (and from the shapes' points they came from).
    [[gnu::cold]] Real rounding() const;
    bool projection_within_rounding(Vec2 proj) const { return proj.max_abs_component() <= rounding(); }
};

namespace gjk_detail {

[[noreturn]] void fatal_simplex_index();
[[noreturn]] void fatal_dim();

// The origin's projection on a segment seen from slot 0 toward slot 1.
struct SegmentProjection {
    enum class Region { First, Second, Interior } region;
    Vec2 point;
    Real t;
};

inline SegmentProjection project_origin_on_segment(Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const Real dot = ab.dot(-a);
    const Real sqnab = ab.norm_squared();
    if (dot <= 0.0f) return {SegmentProjection::Region::First, a, 0.0f};
    if (dot >= sqnab) return {SegmentProjection::Region::Second, b, 1.0f};
    if (sqnab == 0.0f) fatal("assertion failed: sqnab != 0.0");
    const Real t = dot / sqnab;
    return {SegmentProjection::Region::Interior, a + ab * t, t};
}

// The unit normal of the simplex's segment on the side of `dir` (`dir` itself for a segment too
// short to give one).
[[gnu::cold]] Vec2 segment_normal_toward(const VoronoiSimplex& simplex, Vec2 dir);

// Whether the projection `proj` of the simplex lies as near the origin as the simplex can tell:
// within the radius inside which it takes no new point, or the rounding of its coordinates.
[[gnu::cold]] bool within_resolution(const VoronoiSimplex& simplex, Vec2 proj, const GjkTolerances& tol);

}  // namespace gjk_detail

// Inline, as every iteration of every run adds a point and projects.
inline bool VoronoiSimplex::add_point(const CSOPoint& c, Real sq_tolerance) {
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

inline Vec2 VoronoiSimplex::project_origin_and_reduce() {
    using gjk_detail::SegmentProjection;
    if (dim == 0) {
        weights[0] = 1.0f;
        return points[0].point;
    }
    if (dim == 1) {
        SegmentProjection s = gjk_detail::project_origin_on_segment(points[0].point, points[1].point);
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
    if (dim != 2) gjk_detail::fatal_dim();
    return project_origin_and_reduce_triangle();
}

inline const CSOPoint& VoronoiSimplex::point(std::size_t i) const {
    if (i > dim) gjk_detail::fatal_simplex_index();
    return points[i];
}

inline const CSOPoint& VoronoiSimplex::prev_point(std::size_t i) const {
    if (i > last_dim) gjk_detail::fatal_simplex_index();
    return points[last_order[i]];
}

inline Real VoronoiSimplex::proj_coord(std::size_t i) const {
    if (i > dim) gjk_detail::fatal_simplex_index();
    return checked_at(weights, i);
}

inline Real VoronoiSimplex::prev_proj_coord(std::size_t i) const {
    if (i > last_dim) gjk_detail::fatal_simplex_index();
    return checked_at(last_weights, i);
}

// Result of `gjk::closest_points`. Directions are unit vectors pointing from shape 1 toward
// shape 2 (from the obstacle toward the origin).
struct GjkOutcome {
    // OutOfRange: finite shapes whose points left the range of floats on the way (coordinates
    // near the largest float); the caller may run again on the shapes scaled down.
    enum class Kind : std::uint32_t {
        OriginEnclosed = 0,
        WitnessPoints = 1,
        WithinMargin = 2,
        BeyondMargin = 3,
        OutOfRange = 4,
    };

    Kind kind = Kind::OriginEnclosed;
    // WitnessPoints: on shape 1 and on shape 2, frame 1. OriginEnclosed: zero, or the
    // penetration's witnesses where a run that stopped short measured it exactly.
    Vec2 point1{};
    Vec2 point2{};
    // Every case but OriginEnclosed, which has one only with a measured penetration.
    Vec2 dir{};

    // WitnessPoints and WithinMargin: the run settled on GJK's relative stop with its last support
    // line off the simplex by more than a few roundings of its distance, as near curves. Between
    // polytopes it shows a run that may have settled on the wrong side of a sliver.
    bool loose = false;

    static constexpr GjkOutcome origin_enclosed() { return {}; }
    static constexpr GjkOutcome origin_enclosed_measured(Vec2 p1, Vec2 p2, Vec2 n) {
        return {Kind::OriginEnclosed, p1, p2, n};
    }
    constexpr bool measured() const { return kind == Kind::OriginEnclosed && dir != Vec2::zeros(); }
    static constexpr GjkOutcome witness_points(Vec2 p1, Vec2 p2, Vec2 n) {
        return {Kind::WitnessPoints, p1, p2, n};
    }
    static constexpr GjkOutcome within_margin(Vec2 n) { return {Kind::WithinMargin, {}, {}, n}; }
    static constexpr GjkOutcome beyond_margin(Vec2 n) { return {Kind::BeyondMargin, {}, {}, n}; }
    static constexpr GjkOutcome out_of_range() { return {Kind::OutOfRange, {}, {}, {}}; }

    constexpr bool operator==(const GjkOutcome&) const = default;
};

// What `directional_distance` finds: the time of first contact, the normal of shape 1 there and
// a witness point on each shape at its starting pose (all in frame 1).
struct DirectionalDistance {
    Real time = 0.0f;
    Vec2 normal{};
    Vec2 witness1{};
    Vec2 witness2{};
};

// v/|v|, or (1, 0) when v is too short to give a direction: the seed of a run.
inline Vec2 unit_or_x_axis(Vec2 v) {
    const Real sq = v.norm_squared();
    if (!(sq > EPSILON_SQUARED)) return Vec2::x_axis();
    return v.normalize();
}

namespace gjk_detail {

// For a support distance along `dir` that is not finite. A shape or pose holding a NaN or an
// infinity gives support points that are not finite along a finite direction, which is fatal.
// Finite shapes can still overflow on the way (a support point placed by the pose, or the
// difference of two, beyond the largest float): then the answer is true and the caller ends the
// run without an answer of its own. `local1` and `local2` are the shapes' support points in
// their own frames. Out of line: it is never called for shapes of ordinary size.
bool non_finite_min_bound_overflows(Vec2 local1, Vec2 local2, const Iso2& pos12, Vec2 dir);

template <class G1, class G2>
bool overflows(const Iso2& pos12, const G1& g1, const G2& g2, Vec2 dir) {
    return non_finite_min_bound_overflows(g1.local_support_point(dir),
                                          g2.local_support_point(pos12.inverse_transform_vector(-dir)), pos12, dir);
}

// Whether G is a polygon, a segment or a box, whose boundary is straight between corners.
template <class G>
inline constexpr bool is_polytope_v = std::is_same_v<G, Cuboid> || std::is_same_v<G, Triangle> ||
                                      std::is_same_v<G, ConvexPolygon> || std::is_same_v<G, Segment>;

// Whether the shapes' supports along `dir`, the direction a stalled run answers with, stand
// apart by its distance `max_bound`, within GJK's relative stop and the rounding of the points: a
// direction off the pair's own one misses it. Out of line: converging runs never call it.
template <class G1, class G2>
[[gnu::cold, gnu::noinline]] bool answers_own_distance(const Iso2& pos12, const G1& g1, const G2& g2,
                                                       const VoronoiSimplex& simplex, Real max_bound, Vec2 dir) {
    const Real separation = -dir.dot(CSOPoint::from_shapes(pos12, g1, g2, dir).point);
    return max_bound - separation <= GJK_EPS_TOL_SQRT * max_bound + 4.0f * simplex.rounding();
}

// How a run stopped short of converging: the origin taken as enclosed, the shapes taken as
// separated (the simplex's previous witnesses), or the cap.
enum class Stop : std::uint8_t { Enclosed, Separated, Cap };

// The outcome of a run that ended on a stop rule instead of converging (no progress, the cap, a
// triangle that its last support line does not pass through): what the simplex holds then has no
// tie to the pair's own normal. Where both shapes are of a kind whose core is known, their exact
// contact answers instead; otherwise `stopped` stands. Out of line: converging runs never call it.
[[gnu::cold]] GjkOutcome outcome_at_stop(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2, Real max_dist,
                                         bool exact_dist, const GjkOutcome& stopped);

}  // namespace gjk_detail

// A support map scaled by a power of two: finite shapes whose coordinates come near the largest
// float are queried again at a scale where the products of coordinates stay finite. The scaling
// is exact but for details below the rounding of such coordinates.
class ScaledSupportMap final : public SupportMap {
public:
    ScaledSupportMap(const SupportMap& g, Real scale) : g_(g), scale_(scale) {}
    Vec2 local_support_point(Vec2 dir) const override { return g_.local_support_point(dir) * scale_; }
    Real local_size() const override { return g_.local_size() * scale_; }
    const SupportMap& inner() const { return g_; }
    Real scale() const { return scale_; }

private:
    const SupportMap& g_;
    Real scale_;
};

namespace gjk_detail {

Real scale_down_to_range(Real largest_coordinate);

template <class G>
Real largest_coordinate(const G& g) {
    Real m = 0.0f;
    for (const Vec2 dir : {Vec2{1, 0}, Vec2{-1, 0}, Vec2{0, 1}, Vec2{0, -1}})
        m = std::fmax(m, g.local_support_point(dir).max_abs_component());
    return m;
}

}  // namespace gjk_detail

namespace gjk {

// The power of two by which a pair whose run went out of range is scaled: its coordinates,
// offset included, then stay below about 1e12. 1 when no scale helps (a support point itself
// overflows): the caller then answers as for shapes out of reach.
template <class G1, class G2>
Real range_scale(const Iso2& pos12, const G1& g1, const G2& g2) {
    return gjk_detail::scale_down_to_range(
        std::fmax(pos12.translation.max_abs_component(),
                  std::fmax(gjk_detail::largest_coordinate(g1), gjk_detail::largest_coordinate(g2))));
}

// An answer of the scaled pair back at the pair's scale, kept finite.
inline Real unscaled(Real v, Real scale) { return std::fmax(-REAL_MAX, std::fmin(v / scale, REAL_MAX)); }

// The pair scaled by `scale` (see `range_scale`): `body` runs on the scaled shapes and offset.
template <class G1, class G2, class Body>
auto with_pair_scaled(const Iso2& pos12, const G1& g1, const G2& g2, Real scale, Body&& body) {
    const ScaledSupportMap s1(g1, scale), s2(g2, scale);
    return body(Iso2{pos12.rotation, pos12.translation * scale}, s1, s2);
}

}  // namespace gjk

namespace gjk {

// The witness points of the simplex: weighted sums of its support points, over the slots in use
// (or those before the last `add_point` when `use_previous`).
inline std::pair<Vec2, Vec2> result(const VoronoiSimplex& simplex, bool use_previous) {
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

// Distance, closest points or overlap of two support maps, on a simplex the caller seeded with
// one obstacle point. A distance equal to `max_dist` is not beyond it.
template <class G1, class G2>
GjkOutcome closest_points(const Iso2& pos12, const G1& g1, const G2& g2, Real max_dist, bool exact_dist,
                          VoronoiSimplex& simplex) {
    Vec2 proj = simplex.project_origin_and_reduce();
    if (!(proj.norm_squared() > 0.0f)) return GjkOutcome::origin_enclosed();

    const GjkTolerances tol = GjkTolerances::for_shapes(g1, g2);
    Vec2 old_dir = -proj / proj.norm();
    Real old_max_bound = REAL_MAX;
    int niter = GJK_MAX_ITERATIONS;

    auto answer = [&](bool use_previous, Vec2 n) {
        if (!exact_dist) return GjkOutcome::within_margin(n);
        auto [p1, p2] = result(simplex, use_previous);
        return GjkOutcome::witness_points(p1, p2, n);
    };
    // The largest lower bound on the distance found so far: above 0, a support line has
    // separated the origin from the obstacle.
    Real lower_bound = -REAL_MAX;
    // Close to a segment's line the direction from the projection is mostly its rounding, and
    // along a long side its support point can be a far end that repeats a stored one or brings
    // the segment no closer. When a run stops so, short of a support point found beyond the
    // origin, the segment's own normal, exact to the rounding of its ends, is searched once
    // for each point added (`searched_at` holds the count of iterations left then).
    int searched_at = -1;
    // How the run stopped short of converging, where it did.
    gjk_detail::Stop stop = gjk_detail::Stop::Cap;

    for (;;) {
        const Real proj_sq = proj.norm_squared();
        if (!(proj_sq > tol.eps_squared())) return GjkOutcome::origin_enclosed();
        const Real max_bound = proj.norm_from_squared(proj_sq);
        Vec2 dir = -proj / max_bound;
        if (max_bound >= old_max_bound) [[unlikely]] {  // no progress, or a repeated point (bound 0)
            if (searched_at == niter || simplex.dim != 1 || lower_bound > 0.0f) {
                // The run stops: separated when a lower bound says so. Otherwise the origin lies
                // on the obstacle when the projection is no farther from it than the rounding of
                // the simplex's points (its direction is then noise), or when the stop is a
                // support point found beyond the origin that repeats a stored one. A refused
                // point leaves the simplex as it was before.
                const bool repeated = old_max_bound == 0.0f;
                if (!(lower_bound > 0.0f) && (repeated || simplex.projection_within_rounding(proj))) {
                    stop = gjk_detail::Stop::Enclosed;
                    break;
                }
                // Separated: the answer stands where the supports along its direction stand its
                // distance apart (a point's projection keeps it).
                if constexpr (std::is_same_v<G2, ConstantOrigin>) {
                    return answer(true, old_dir);
                } else if (gjk_detail::answers_own_distance(pos12, g1, g2, simplex, max_bound, old_dir)) {
                    return answer(true, old_dir);
                }
                stop = gjk_detail::Stop::Separated;
                break;
            }
            dir = gjk_detail::segment_normal_toward(simplex, dir);
            searched_at = niter;
        }

        const CSOPoint c = CSOPoint::from_shapes(pos12, g1, g2, dir);
        const Real min_bound = -dir.dot(c.point);
        if (!std::isfinite(min_bound)) [[unlikely]] {
            if (gjk_detail::overflows(pos12, g1, g2, dir)) return GjkOutcome::out_of_range();
            return GjkOutcome::beyond_margin(Vec2::x_axis());
        }
        if (min_bound > lower_bound) lower_bound = min_bound;

        if (min_bound > max_dist) return GjkOutcome::beyond_margin(dir);
        if (!exact_dist && min_bound > 0.0f && max_bound <= max_dist) return GjkOutcome::within_margin(old_dir);
        if (max_bound - min_bound <= GJK_EPS_TOL_SQRT * max_bound) {
            if (max_bound - min_bound <= 4.0f * GJK_ROUNDING * max_bound) [[likely]]
                return answer(false, dir);
            GjkOutcome loose = answer(false, dir);
            loose.loose = true;
            return loose;
        }
        if (!simplex.add_point(c, tol.squared(GJK_EPS_TOL))) {
            // The simplex is unchanged: the next turn stops, or searches along the normal.
            old_dir = dir;
            old_max_bound = 0.0f;
            continue;
        }

        old_dir = dir;
        proj = simplex.project_origin_and_reduce();

        if (simplex.dim == 2) {
            if (!(min_bound >= tol.eps())) return GjkOutcome::origin_enclosed();
            stop = gjk_detail::Stop::Separated;
            break;
        }
        if (--niter == 0) break;
        old_max_bound = max_bound;
    }
    const GjkOutcome stopped = stop == gjk_detail::Stop::Enclosed    ? GjkOutcome::origin_enclosed()
                               : stop == gjk_detail::Stop::Separated ? answer(true, old_dir)
                                                                     : GjkOutcome::beyond_margin(Vec2::x_axis());
    // The projection of a point keeps what its run holds at a stop: the fallback is for pairs.
    if constexpr (std::is_same_v<G2, ConstantOrigin>) {
        return stopped;
    } else {
        return gjk_detail::outcome_at_stop(pos12, g1, g2, max_dist, exact_dist, stopped);
    }
}

// The point of `g` nearest the point m⁻¹·0, in g's frame; none when that point lies inside g or
// within the tolerance of its boundary. The caller seeds the simplex.
template <class G>
std::optional<Vec2> project_origin(const Iso2& m, const G& g, VoronoiSimplex& simplex) {
    GjkOutcome r = closest_points(m.inverse(), g, ConstantOrigin{}, REAL_MAX, true, simplex);
    switch (r.kind) {
        case GjkOutcome::Kind::WitnessPoints: return r.point1;
        // The run ran out of iterations: its best point so far is still a point of g near the
        // query point, where "none" would claim the point lies inside.
        case GjkOutcome::Kind::BeyondMargin: return result(simplex, false).first;
        default: return std::nullopt;
    }
}

}  // namespace gjk

// Ray cast against the obstacle g1 − pos12·g2. The time is in units of the ray's direction; the
// normal is the obstacle's outward normal at the hit (−dir/|dir| when the ray starts inside).
// The routine seeds the simplex itself. Never reports a hit beyond `max_time_of_impact`.
template <class G1, class G2>
std::optional<std::pair<Real, Vec2>> minkowski_ray_cast(const Iso2& pos12, const G1& g1, const G2& g2,
                                                        const Ray& ray, Real max_time_of_impact,
                                                        VoronoiSimplex& simplex) {
    const Real dir_norm = ray.dir.norm();
    if (ray.dir == Vec2::zeros() || dir_norm <= EPSILON) return std::nullopt;
    const Vec2 u = ray.dir / dir_norm;
    const GjkTolerances tol = GjkTolerances::for_shapes(g1, g2);

    Real ltoi = 0.0f;
    Vec2 curr_origin = ray.origin;
    const CSOPoint support = CSOPoint::from_shapes(pos12, g1, g2, -u);
    simplex.reset_to_point(support.translate(-curr_origin));
    Vec2 proj = simplex.project_origin_and_reduce();
    Vec2 ldir = -u;
    Real old_max_bound = REAL_MAX;
    int niter = GJK_MAX_ITERATIONS;

    Real proj_sq = proj.norm_squared();
    if (proj_sq <= tol.eps_squared()) return std::pair{0.0f, -u};

    for (;;) {
        const Real proj_norm = proj.norm_from_squared(proj_sq);
        const Vec2 dir = -proj / proj_norm;
        Real max_bound = proj_norm;
        const bool stalled = max_bound >= old_max_bound;

        CSOPoint s;
        if (stalled) {
            if (ltoi > 0.0f) return std::pair{ltoi / dir_norm, ldir};
            s = CSOPoint::single_point(proj + curr_origin);
        } else {
            s = CSOPoint::from_shapes(pos12, g1, g2, dir);
        }

        Vec2 new_ldir = ldir;
        const Real vd = dir.dot(u);
        const bool along = std::fabs(vd) > EPSILON;
        const Real t = along ? dir.dot(s.point - curr_origin) / vd : 0.0f;

        if (!along || t < 0.0f || std::isnan(t)) {
            // Miss, or a direction that cannot clip the ray.
            if (stalled) return std::nullopt;
            if (vd > GJK_EPS_TOL) return std::nullopt;
        } else if (vd < 0.0f && t > 0.0f) {
            // The support line crosses the ray ahead: move the origin up to it.
            ltoi += t;
            if (ltoi / dir_norm > max_time_of_impact) return std::nullopt;
            const Vec2 shift = u * t;
            simplex.modify_pnts([shift](CSOPoint& p) { p.translate_mut(-shift); });
            curr_origin += shift;
            max_bound = REAL_MAX;
            new_ldir = dir;
        } else if (stalled) {
            return std::nullopt;
        }

        const Real min_bound = -dir.dot(s.point - curr_origin);
        if (!std::isfinite(min_bound)) [[unlikely]] {
            // A stalled step has no new support point: its distance can only overflow.
            if (!stalled) gjk_detail::overflows(pos12, g1, g2, dir);
            return std::nullopt;
        }

        // The distance to the ray's line has converged to a positive value: a miss.
        if (max_bound - min_bound <= GJK_EPS_TOL_SQRT * max_bound) return std::nullopt;

        simplex.add_point(s.translate(-curr_origin), tol.squared(GJK_EPS_TOL));
        proj = simplex.project_origin_and_reduce();

        // The triangle holds the origin: a hit when the last support line passes through it,
        // within the rounding of coordinates as large as the simplex's.
        if (simplex.dim == 2) {
            if (min_bound < tol.eps() || min_bound < simplex.rounding()) return std::pair{ltoi / dir_norm, new_ldir};
            return std::nullopt;
        }
        if (--niter == 0) {
            // Near a curve the ray can creep by steps lost in rounding until the cap.
            const bool at_hit = ltoi > 0.0f && gjk_detail::within_resolution(simplex, proj, tol);
            if (at_hit) return std::pair{ltoi / dir_norm, new_ldir};
            return std::nullopt;
        }

        ldir = new_ldir;
        old_max_bound = max_bound;
        proj_sq = proj.norm_squared();
        if (proj_sq <= tol.eps_squared()) return std::pair{ltoi / dir_norm, ldir};
    }
}

// How far shape 2 can move along `dir` (frame 1) before it touches shape 1. Witnesses are the
// origin of frame 1 when the shapes already touch or overlap (time 0).
template <class G1, class G2>
std::optional<DirectionalDistance> directional_distance(const Iso2& pos12, const G1& g1, const G2& g2, Vec2 dir,
                                                        VoronoiSimplex& simplex) {
    auto hit = minkowski_ray_cast(pos12, g1, g2, Ray{Vec2::zeros(), dir}, REAL_MAX, simplex);
    if (!hit) return std::nullopt;
    auto [t, n] = *hit;
    if (t == 0.0f) return DirectionalDistance{t, n, Vec2::zeros(), Vec2::zeros()};
    auto [p1, p2] = gjk::result(simplex, simplex.dim == 2);
    return DirectionalDistance{t, n, p1, p2};
}

}  // namespace vistel2d
