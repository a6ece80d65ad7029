#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "vistel2d/src/query/shape_cast.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/tests/query_test_support.hpp"

// Distances, contact depths and manifold depths of random convex pairs, from a thousandth to a
// thousand units in size, against an exact computation in double precision: each shape is a
// convex core (a point, a segment or a polygon) grown by a radius, and the signed distance of two
// such shapes is the signed distance from the origin to the core of their difference, minus the
// two radii.

using namespace vistel2d;

namespace {

using Dispatcher = vistel2d::testing::TestDispatcher;
using Manifold = vistel2d::testing::TestManifold;

struct P {
    double x, y;
};
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
double cross(P o, P a, P b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// A convex core and the radius it is grown by.
struct Core {
    std::vector<P> points;
    double radius = 0.0;
};

// The core of a shape at a pose, in double precision from the float values that define both.
Core core_of(const Shape& s, const Iso2& pose) {
    auto place = [&](Vec2 v) {
        const double c = pose.rotation.c, sn = pose.rotation.s;
        return P{c * v.x - sn * v.y + pose.translation.x, sn * v.x + c * v.y + pose.translation.y};
    };
    Core core;
    auto polygon_of = [&](const Shape& inner) {
        if (const Cuboid* b = inner.as_cuboid()) {
            const Vec2 h = b->half_extents;
            for (Vec2 v : {Vec2{-h.x, -h.y}, Vec2{h.x, -h.y}, Vec2{h.x, h.y}, Vec2{-h.x, h.y}}) core.points.push_back(place(v));
        } else if (const Triangle* t = inner.as_triangle()) {
            for (Vec2 v : {t->a, t->b, t->c}) core.points.push_back(place(v));
        } else if (const ConvexPolygon* p = inner.as_convex_polygon()) {
            for (Vec2 v : p->points()) core.points.push_back(place(v));
        }
    };
    if (const Ball* b = s.as_ball()) {
        core.points.push_back(place(Vec2::zeros()));
        core.radius = b->radius;
    } else if (const Capsule* c = s.as_capsule()) {
        core.points = {place(c->segment.a), place(c->segment.b)};
        core.radius = c->radius;
    } else if (const Segment* g = s.as_segment()) {
        core.points = {place(g->a), place(g->b)};
    } else if (const RoundCuboid* r = s.as_round_cuboid()) {
        polygon_of(r->inner_shape);
        core.radius = r->border_radius;
    } else if (const RoundTriangle* t = s.as_round_triangle()) {
        polygon_of(t->inner_shape);
        core.radius = t->border_radius;
    } else if (const RoundConvexPolygon* p = s.as_round_convex_polygon()) {
        polygon_of(p->inner_shape);
        core.radius = p->border_radius;
    } else {
        polygon_of(s);
    }
    return core;
}

// Convex hull, counter-clockwise, without collinear points (a monotone chain).
std::vector<P> hull(std::vector<P> pts) {
    std::sort(pts.begin(), pts.end(), [](P a, P b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (pts.size() < 3) return pts;
    std::vector<P> h(2 * pts.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    for (std::size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    h.resize(k - 1);
    return h;
}

double origin_segment_distance(P a, P b) {
    const P ab = b - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    double t = len2 > 0 ? -(a.x * ab.x + a.y * ab.y) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(a.x + ab.x * t, a.y + ab.y * t);
}

// How far core 2 must move along the unit direction n to clear core 1 (the shapes grown).
double depth_along(const Core& c1, const Core& c2, Vec2 n) {
    double s1 = -1e300, s2 = -1e300;
    for (P a : c1.points) s1 = std::max(s1, n.x * a.x + n.y * a.y);
    for (P b : c2.points) s2 = std::max(s2, -(n.x * b.x + n.y * b.y));
    return s1 + c1.radius + s2 + c2.radius;
}

// Signed distance between two grown cores: negative when they overlap, by the penetration depth.
double signed_distance(const Core& c1, const Core& c2) {
    std::vector<P> diff;
    for (P a : c1.points)
        for (P b : c2.points) diff.push_back(a - b);
    const std::vector<P> h = hull(diff);
    double outside = 1e300;
    for (std::size_t i = 0; i < h.size(); ++i) outside = std::min(outside, origin_segment_distance(h[i], h[(i + 1) % h.size()]));
    bool inside = h.size() >= 3;
    for (std::size_t i = 0; inside && i < h.size(); ++i) inside = cross(h[i], h[(i + 1) % h.size()], P{0, 0}) > 0;
    return (inside ? -outside : outside) - c1.radius - c2.radius;
}

float log_uniform(std::mt19937& rng, float lo, float hi) {
    return std::exp(std::uniform_real_distribution<float>(std::log(lo), std::log(hi))(rng));
}

// Rounded to quarters: with a size that is a power of two, sides and ends then fall on a grid.
float quarter(float v) { return std::round(v * 4.0f) * 0.25f; }

// One of nine convex kinds, of size about `size`; with `grid`, every length a quarter of it.
std::unique_ptr<Shape> random_shape(std::mt19937& rng, int kind, float size, bool grid = false) {
    std::uniform_real_distribution<float> u_real(0.25f, 1.0f), c_real(-1.0f, 1.0f);
    auto u = [&](std::mt19937& g) { return grid ? quarter(u_real(g)) : u_real(g); };
    auto c = [&](std::mt19937& g) { return grid ? quarter(c_real(g)) : c_real(g); };
    auto point = [&] { return Vec2{c(rng), c(rng)} * size; };
    auto polygon = [&] {
        std::vector<Vec2> pts;
        for (int i = 0; i < 7; ++i) pts.push_back(point());
        std::optional<ConvexPolygon> p = ConvexPolygon::from_convex_hull(pts);
        return p ? *p : *ConvexPolygon::from_convex_hull(std::vector<Vec2>{{0, 0}, {size, 0}, {0, size}});
    };
    auto triangle = [&] {
        const Vec2 a = point(), b = point(), d = point();
        return (b - a).perp(d - a) > 0.0f ? Triangle(a, b, d) : Triangle(a, d, b);
    };
    switch (kind) {
        case 0: return std::make_unique<Ball>(u(rng) * size);
        case 1: return std::make_unique<Cuboid>(Vec2{u(rng), u(rng)} * size);
        case 2: return std::make_unique<Capsule>(point(), point(), 0.5f * u(rng) * size);
        case 3: return std::make_unique<Segment>(point(), point());
        case 4: return std::make_unique<Triangle>(triangle());
        case 5: return std::make_unique<ConvexPolygon>(polygon());
        case 6: return std::make_unique<RoundCuboid>(Cuboid(Vec2{u(rng), u(rng)} * size), 0.3f * u(rng) * size);
        case 7: return std::make_unique<RoundTriangle>(triangle(), 0.3f * u(rng) * size);
        default: return std::make_unique<RoundConvexPolygon>(polygon(), 0.3f * u(rng) * size);
    }
}

// The tolerances of the queries at a size: GJK's relative stop, on the distance it measures
// (from a disc's centre when a disc is projected on the other shape), and its absolute tolerances
// and the polytope's stop scaled by the size below 1; at every size the rounding of coordinates
// about 3 sizes large.
struct Tolerances {
    double absolute, relative;
};
Tolerances tolerances(const Core& core1, const Core& core2, double exact, float size) {
    const double scale = std::min(1.0, double(size));
    return {1.1920929e-5 * scale + 64 * 1.1920929e-7 * 3.0 * size,
            1.0918301e-3 * (std::fabs(exact) + core1.radius + core2.radius)};
}

// How many pairs of each outcome a run checked.
struct Counts {
    int separated = 0, penetrating = 0, curved = 0, manifolds = 0, small = 0, large = 0;
};

// Distance, contact and manifold of one pair against the exact computation.
// With `apart_cores`, pairs whose cores touch (within the tolerances) are left out: the
// rounded shapes' manifolds are then found from cores that meet at a point or along a side.
void check_pair(const Dispatcher& dispatcher, const Shape& s1, const Shape& s2, const Iso2& pos12, float size,
                Counts& n, bool apart_cores = false) {
    const Core core1 = core_of(s1, Iso2::identity());
    const Core core2 = core_of(s2, pos12);
    const double exact = signed_distance(core1, core2);
    SCOPED_TRACE(::testing::Message() << "size " << size << " exact " << exact);

    const auto [absolute, relative] = tolerances(core1, core2, exact, size);
    if (std::fabs(exact) < 2 * absolute) return;  // touching within the tolerances
    if (apart_cores && std::fabs(exact + core1.radius + core2.radius) < 2 * absolute) return;
    (size < 1.0f ? n.small : n.large)++;

    const Result<Real> dist = dispatcher.distance(pos12, s1, s2);
    const Result<std::optional<Contact>> contact = dispatcher.contact(pos12, s1, s2, 4.0f * size);
    ASSERT_TRUE(dist.is_ok() && contact.is_ok());
    std::vector<Manifold> list;
    OptionalWorkspace workspace;
    ASSERT_TRUE(dispatcher.contact_manifolds(pos12, s1, s2, 4.0f * size, list, workspace).is_ok());
    ASSERT_EQ(list.size(), 1u);
    Real deepest = REAL_MAX;
    for (const auto& c : list[0].points) deepest = std::fmin(deepest, c.distance);

    if (exact > 0) {
        ++n.separated;
        const double tol = relative + absolute;
        EXPECT_NEAR(*dist, exact, tol);
        ASSERT_TRUE(contact->has_value());
        EXPECT_NEAR((*contact)->dist, exact, tol);
    } else {
        ++n.penetrating;
        EXPECT_EQ(*dist, 0.0f);
        ASSERT_TRUE(contact->has_value());
        const double tol = absolute + relative;
        // The normal is a direction of least penetration, within the polytope's stop.
        EXPECT_NEAR(depth_along(core1, core2, (*contact)->normal1), -exact, tol);
        // Around a curve too, where the polytope's edges are chords inside the obstacle: the
        // witnesses come from a face that converged on the depth.
        if (core1.radius != 0.0 || core2.radius != 0.0) ++n.curved;
        EXPECT_NEAR((*contact)->dist, exact, tol);
        ASSERT_FALSE(list[0].points.empty());
        ++n.manifolds;
        EXPECT_NEAR(deepest, exact, tol);
    }
}

// A core moved by d.
Core moved(Core c, P d) {
    for (P& p : c.points) p = {p.x + d.x, p.y + d.y};
    return c;
}

// The offset along `dir` from `base` at which core 2 (placed at the origin) stands `gap` from
// core 1, found by bisection from an overlap at `lo`: the signed distance along a line out of an
// overlap grows through every value.
double offset_for_gap(const Core& core1, const Core& core2, P base, P dir, double lo, double gap) {
    auto at = [&](double t) { return signed_distance(core1, moved(core2, {base.x + dir.x * t, base.y + dir.y * t})); };
    double hi = std::fabs(lo) + 1.0;
    for (int k = 0; k < 200 && at(hi) < gap; ++k) hi *= 2.0;
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (at(mid) < gap ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// The mean of a core's points, which lies in it.
P mean(const Core& c) {
    P m{0, 0};
    for (P p : c.points) m = {m.x + p.x / double(c.points.size()), m.y + p.y / double(c.points.size())};
    return m;
}

// The sides of a core, counter-clockwise: their ends and outward unit normals. A segment has
// both of its sides.
struct Side {
    P start, end, normal;
};
std::vector<Side> sides(const Core& c) {
    std::vector<Side> out;
    const std::vector<P> h = hull(c.points);
    if (h.size() < 2) return out;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const P a = h[i], b = h[(i + 1) % h.size()];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len > 0) out.push_back({a, b, {(b.y - a.y) / len, -(b.x - a.x) / len}});
    }
    return out;
}

// Distance, contact, manifold and a cast of a pair that touches within the tolerances, against the
// exact computation: every query answers, at the pair's distance, and the cast along `vel`, which
// ends in an overlap, stops where the shapes touch.
void check_touching(const Dispatcher& dispatcher, const Shape& s1, const Shape& s2, const Iso2& pos12, Vec2 vel,
                    float size) {
    const Core core1 = core_of(s1, Iso2::identity());
    const Core core2 = core_of(s2, pos12);
    const double exact = signed_distance(core1, core2);
    SCOPED_TRACE(::testing::Message() << "size " << size << " exact " << exact);
    const auto [absolute, relative] = tolerances(core1, core2, exact, size);
    const double tol = absolute + relative;

    const Result<Real> dist = dispatcher.distance(pos12, s1, s2);
    ASSERT_TRUE(dist.is_ok());
    EXPECT_NEAR(*dist, std::max(exact, 0.0), tol);
    const Result<std::optional<Contact>> contact = dispatcher.contact(pos12, s1, s2, 4.0f * size);
    ASSERT_TRUE(contact.is_ok() && contact->has_value());
    EXPECT_NEAR((*contact)->dist, exact, tol);
    std::vector<Manifold> list;
    OptionalWorkspace workspace;
    ASSERT_TRUE(dispatcher.contact_manifolds(pos12, s1, s2, 4.0f * size, list, workspace).is_ok());
    ASSERT_EQ(list.size(), 1u);
    ASSERT_FALSE(list[0].points.empty());
    Real deepest = REAL_MAX;
    for (const auto& c : list[0].points) deepest = std::fmin(deepest, c.distance);
    EXPECT_NEAR(deepest, exact, tol);

    const Result<std::optional<ShapeCastHit>> hit =
        dispatcher.cast_shapes(pos12, vel, s1, s2, ShapeCastSettings{1.0f, 0.0f, true, true});
    ASSERT_TRUE(hit.is_ok() && hit->has_value());
    // A cast that stalls takes the projection on its simplex for the surface.
    const double t = (*hit)->time_of_impact;
    EXPECT_NEAR(signed_distance(core1, moved(core2, {vel.x * t, vel.y * t})), std::min(exact, 0.0), 2 * tol);
}

}  // namespace

TEST(PairwiseRandomized, DistancesAndDepthsAtEveryScaleAgreeWithAnExactComputation) {
    std::mt19937 rng(20250124);
    const Dispatcher dispatcher;
    Counts n;
    for (int iter = 0; iter < 6000; ++iter) {
        const float size = log_uniform(rng, 1e-3f, 1e3f);
        const int kind1 = iter % 9, kind2 = (iter / 9) % 9;
        const std::unique_ptr<Shape> s1 = random_shape(rng, kind1, size);
        const std::unique_ptr<Shape> s2 = random_shape(rng, kind2, size);
        std::uniform_real_distribution<float> offset(-2.5f * size, 2.5f * size), angle(-PI, PI);
        const Iso2 pos12 = Iso2::new_({offset(rng), offset(rng)}, angle(rng));
        SCOPED_TRACE(::testing::Message() << "iteration " << iter << " kinds " << kind1 << "-" << kind2);
        check_pair(dispatcher, *s1, *s2, pos12, size, n);
    }
    // Both outcomes, at both ends of the range of sizes.
    EXPECT_GT(n.separated, 2000);
    EXPECT_GT(n.penetrating, 1000);
    EXPECT_GT(n.manifolds, 1000);
    EXPECT_GT(n.penetrating - n.curved, 100);
    EXPECT_GT(n.small, 2500);
    EXPECT_GT(n.large, 2500);
}

// The positions where answers used to go wrong. Shapes on a grid of quarter sizes at quarter
// turns: sides and caps meet with equal depths along both axes, and segments stand across the
// ends of faces. Balls centred on the other shape's surface: no direction from the centre to
// its projection.
TEST(PairwiseRandomized, TiesSpansAndCentresOnSurfacesAgreeWithAnExactComputation) {
    std::mt19937 rng(20251215);
    const Dispatcher dispatcher;
    const Rot2 quarter_turns[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    Counts n;
    int on_surface = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        const float size = std::exp2(std::round(std::log2(log_uniform(rng, 1e-3f, 1e3f))));
        // Balls, boxes and capsules: flat sides and round caps.
        const int kind1 = iter % 3, kind2 = (iter / 3) % 3;
        SCOPED_TRACE(::testing::Message() << "iteration " << iter << " kinds " << kind1 << "-" << kind2);
        if (iter % 2 == 0) {
            const std::unique_ptr<Shape> s1 = random_shape(rng, kind1, size, true);
            const std::unique_ptr<Shape> s2 = random_shape(rng, kind2, size, true);
            std::uniform_real_distribution<float> offset(-2.5f, 2.5f);
            const Iso2 pos12{quarter_turns[rng() % 4], Vec2{quarter(offset(rng)), quarter(offset(rng))} * size};
            check_pair(dispatcher, *s1, *s2, pos12, size, n, true);
        } else {
            // A ball on one side, its centre projected from afar onto the other shape.
            const bool ball_first = iter % 4 == 1;
            const std::unique_ptr<Shape> ball = random_shape(rng, 0, size);
            const std::unique_ptr<Shape> other = random_shape(rng, ball_first ? kind2 : kind1, size);
            std::uniform_real_distribution<float> angle(-PI, PI);
            const Vec2 far = Rot2::from_angle(angle(rng)) * Vec2{4.0f * size, 0.0f};
            const Vec2 centre = other->project_local_point(far, false).point;
            const Rot2 turn = Rot2::from_angle(angle(rng));
            if (ball_first) {
                // The other shape placed so that the centre, the origin of frame 1, is on it.
                check_pair(dispatcher, *ball, *other, Iso2{turn, -(turn * centre)}, size, n);
            } else {
                check_pair(dispatcher, *other, *ball, Iso2{turn, centre}, size, n);
            }
            ++on_surface;
        }
    }
    EXPECT_GT(n.penetrating, 1500);
    EXPECT_GT(n.separated, 300);
    EXPECT_GT(on_surface, 1900);
}

// Pairs that touch within a millionth of their size, apart or overlapping: at random, and along
// sides a hundred-thousandth of a radian from parallel, which overlap by up to a hundredth too;
// at sizes around a thousandth, one and ten thousand.
TEST(PairwiseRandomized, NearTouchingAndNearParallelPairsAgreeWithAnExactComputation) {
    std::mt19937 rng(20260514);
    const Dispatcher dispatcher;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const float sizes[] = {1e-3f, 1.0f, 1e4f};
    int touching = 0, parallel = 0;
    Counts n;
    for (int iter = 0; iter < 3000; ++iter) {
        const float size = sizes[iter % 3] * log_uniform(rng, 0.5f, 2.0f);
        const int kind1 = (iter / 3) % 9, kind2 = (iter / 27) % 9;
        SCOPED_TRACE(::testing::Message() << "iteration " << iter << " kinds " << kind1 << "-" << kind2);
        const std::unique_ptr<Shape> s1 = random_shape(rng, kind1, size);
        const std::unique_ptr<Shape> s2 = random_shape(rng, kind2, size);
        const Core core1 = core_of(*s1, Iso2::identity());
        const double gaps[] = {1e-6, -1e-6, -1e-4, -1e-2};
        const double gap = gaps[rng() % (iter % 2 == 0 ? 2 : 4)] * size;

        Rot2 rotation = Rot2::from_angle(std::uniform_real_distribution<float>(-PI, PI)(rng));
        P base{0, 0}, dir{0, 0};
        double lo = 0.0;
        const std::vector<Side> sides1 = sides(core1);
        const std::vector<Side> sides2 = sides(core_of(*s2, Iso2::identity()));
        if (iter % 2 == 1 && !sides1.empty() && !sides2.empty()) {
            // A side of shape 2 turned to face a side of shape 1, their middles abreast.
            const Side a = sides1[rng() % sides1.size()], b = sides2[rng() % sides2.size()];
            const double tilt = (unit(rng) < 0.5 ? -1e-5 : 1e-5) * unit(rng);
            const double turn = std::atan2(-a.normal.y, -a.normal.x) - std::atan2(b.normal.y, b.normal.x) + tilt;
            rotation = Rot2::from_angle(static_cast<Real>(turn));
            const Vec2 mid2 = rotation * Vec2{Real(0.5 * (b.start.x + b.end.x)), Real(0.5 * (b.start.y + b.end.y))};
            const double along = (unit(rng) - 0.5) * 0.5 * std::hypot(a.end.x - a.start.x, a.end.y - a.start.y);
            base = {0.5 * (a.start.x + a.end.x) - mid2.x - a.normal.y * along,
                    0.5 * (a.start.y + a.end.y) - mid2.y + a.normal.x * along};
            dir = a.normal;
            lo = -double(size);
            ++parallel;
        }
        const Core core2 = core_of(*s2, Iso2{rotation, Vec2::zeros()});
        if (dir.x == 0 && dir.y == 0) {
            // From the two cores' means made one, along a random direction.
            const double angle = std::uniform_real_distribution<double>(-PI, PI)(rng);
            dir = {std::cos(angle), std::sin(angle)};
            const P m1 = mean(core1), m2 = mean(core2);
            base = {m1.x - m2.x, m1.y - m2.y};
        }
        // Left out when the line starts in no overlap (two segments only cross).
        if (!(signed_distance(core1, moved(core2, {base.x + dir.x * lo, base.y + dir.y * lo})) < std::min(gap, 0.0)))
            continue;
        const double t = offset_for_gap(core1, core2, base, dir, lo, gap);
        const Iso2 pos12{rotation, Vec2{Real(base.x + dir.x * t), Real(base.y + dir.y * t)}};
        // Overlaps no deeper than the tolerances are touching pairs too.
        const double exact = signed_distance(core1, core_of(*s2, pos12));
        const auto [absolute, relative] = tolerances(core1, core2, exact, size);
        if (std::fabs(exact) < 2 * (absolute + relative)) {
            ++touching;
            // Back along the line to where the shapes overlap, by time 1.
            check_touching(dispatcher, *s1, *s2, pos12, Vec2{Real(dir.x * (lo - t)), Real(dir.y * (lo - t))}, size);
        } else {
            check_pair(dispatcher, *s1, *s2, pos12, size, n);
        }
    }
    EXPECT_GT(touching, 2000);
    EXPECT_GT(parallel, 1000);
    EXPECT_GT(n.penetrating, 300);
}
