#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <ostream>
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
#include "vistel2d/src/utils/constants.hpp"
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

// A core's points in float, as the shape holds them, and its radius.
std::ostream& operator<<(std::ostream& out, const Core& c) {
    out << std::setprecision(9) << "{";
    for (P p : c.points) out << " (" << float(p.x) << ", " << float(p.y) << ")";
    return out << " } grown by " << float(c.radius);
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

// The point of segment ab nearest the origin.
P origin_segment_closest(P a, P b) {
    const P ab = b - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    double t = len2 > 0 ? -(a.x * ab.x + a.y * ab.y) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return {a.x + ab.x * t, a.y + ab.y * t};
}

// How far core 2 must move along the unit direction n to clear core 1 (the shapes grown).
double depth_along(const Core& c1, const Core& c2, Vec2 n) {
    double s1 = -1e300, s2 = -1e300;
    for (P a : c1.points) s1 = std::max(s1, n.x * a.x + n.y * a.y);
    for (P b : c2.points) s2 = std::max(s2, -(n.x * b.x + n.y * b.y));
    return s1 + c1.radius + s2 + c2.radius;
}

// The core of shape 1 less the core of shape 2, ungrown.
Core difference(const Core& c1, const Core& c2) {
    Core diff;
    for (P a : c1.points)
        for (P b : c2.points) diff.points.push_back(a - b);
    return diff;
}

// Signed distance between two grown cores: negative when they overlap, by the penetration depth.
double signed_distance(const Core& c1, const Core& c2) {
    const std::vector<P> h = hull(difference(c1, c2).points);
    double outside = 1e300;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const P q = origin_segment_closest(h[i], h[(i + 1) % h.size()]);
        outside = std::min(outside, std::hypot(q.x, q.y));
    }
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

// Shape 2 placed `gap` from shape 1 (negative: overlapping by as much), along a line out of an
// overlap. With `facing`, a side of shape 2 is turned to face a side of shape 1 within a
// hundred-thousandth of a radian, their middles abreast, and the line is that side's normal;
// otherwise shape 2 is turned at random and the line runs through both cores' means.
struct Placement {
    Iso2 pos12;
    P dir;        // the line, a unit direction
    double back;  // how far back along it the shapes overlap again
    bool facing;  // sides were turned to face each other
    bool found;   // false when the line starts in no overlap (two segments only cross)
};
Placement place_at_gap(std::mt19937& rng, const Shape& s1, const Shape& s2, float size, double gap, bool facing) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Core core1 = core_of(s1, Iso2::identity());
    Rot2 rotation = Rot2::from_angle(std::uniform_real_distribution<float>(-PI, PI)(rng));
    P base{0, 0}, dir{0, 0};
    double lo = 0.0;
    const std::vector<Side> sides1 = sides(core1);
    const std::vector<Side> sides2 = sides(core_of(s2, Iso2::identity()));
    Placement at{};
    if (facing && !sides1.empty() && !sides2.empty()) {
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
        at.facing = true;
    }
    const Core core2 = core_of(s2, Iso2{rotation, Vec2::zeros()});
    if (dir.x == 0 && dir.y == 0) {
        const double angle = std::uniform_real_distribution<double>(-PI, PI)(rng);
        dir = {std::cos(angle), std::sin(angle)};
        const P m1 = mean(core1), m2 = mean(core2);
        base = {m1.x - m2.x, m1.y - m2.y};
    }
    at.found = signed_distance(core1, moved(core2, {base.x + dir.x * lo, base.y + dir.y * lo})) < std::min(gap, 0.0);
    if (!at.found) return at;
    const double t = offset_for_gap(core1, core2, base, dir, lo, gap);
    at.pos12 = Iso2{rotation, Vec2{Real(base.x + dir.x * t), Real(base.y + dir.y * t)}};
    at.dir = dir;
    at.back = lo - t;
    return at;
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

// The exact contact of two grown cores: the signed distance and the direction, from core 1 toward
// core 2, along which it is measured, with what tells whether that direction is the only one.
struct ExactContact {
    double distance = 0.0;
    P normal{0, 0};
    // Between the cores; negative where they overlap, by the depth of that overlap.
    double core_gap = 0.0;
    // Where the cores overlap: the depth along the side next nearest, and every side's normal.
    double rival = 1e300;
    std::vector<P> side_normals;
};
ExactContact exact_contact(const Core& c1, const Core& c2) {
    ExactContact e;
    e.distance = signed_distance(c1, c2);
    const Core diff = difference(c1, c2);
    if (e.distance + c1.radius + c2.radius < 0) {
        // The origin inside the difference: out through its nearest side.
        double best = 1e300;
        for (const Side& side : sides(diff)) {
            const double depth = side.normal.x * side.start.x + side.normal.y * side.start.y;
            if (depth < best) {
                e.rival = best;
                best = depth;
                e.normal = side.normal;
            } else {
                e.rival = std::min(e.rival, depth);
            }
            e.side_normals.push_back(side.normal);
        }
        e.core_gap = -best;
    } else {
        const std::vector<P> h = hull(diff.points);
        P q = h[0];
        for (std::size_t i = 0; i < h.size(); ++i) {
            const P c = origin_segment_closest(h[i], h[(i + 1) % h.size()]);
            if (std::hypot(c.x, c.y) < std::hypot(q.x, q.y)) q = c;
        }
        e.core_gap = std::hypot(q.x, q.y);
        if (e.core_gap > 0) e.normal = {-q.x / e.core_gap, -q.y / e.core_gap};
    }
    return e;
}

// A long thin shape, 1e-4 to 3e-3 of `size` across and about `size` long along x: a box (1), a
// capsule (2), a triangle (4), a polygon (5) or a rounded box, triangle or polygon (6-8) whose
// border takes a quarter of the thickness.
std::unique_ptr<Shape> sliver(std::mt19937& rng, int kind, float size) {
    const float thickness = log_uniform(rng, 1e-4f, 3e-3f) * size;
    const float half = std::uniform_real_distribution<float>(0.5f, 1.0f)(rng) * size;
    const float core = kind >= 6 ? 0.5f * thickness : thickness;
    std::uniform_real_distribution<float> along(-half, half), bevel(0.2f, 0.8f);
    // A polygon merges sides less than a degree and a half apart and refuses sides shorter than
    // the float epsilon, so a thin one is a bevelled strip, its corners at the ends, at least eight
    // epsilons across; a ring, as a hull drops points within 1e-5 of a side.
    auto polygon = [&] {
        const float across = std::max(core, 8.0f * EPSILON);
        std::vector<Vec2> ring{{-half, bevel(rng) * across},          {-half + bevel(rng) * across, 0.0f},
                               {half - bevel(rng) * across, 0.0f},    {half, bevel(rng) * across},
                               {half - bevel(rng) * across, across}, {-half + bevel(rng) * across, across}};
        std::optional<ConvexPolygon> p = ConvexPolygon::from_convex_polyline(std::move(ring));
        if (!p) p = ConvexPolygon::from_convex_polyline({{-half, 0}, {half, 0}, {half, across}, {-half, across}});
        return *p;
    };
    const Triangle triangle({-half, 0.0f}, {half, 0.0f}, {along(rng), core});
    const Cuboid box(Vec2{half, 0.5f * core});
    switch (kind) {
        case 1: return std::make_unique<Cuboid>(box);
        case 2: return std::make_unique<Capsule>(Vec2{-half, 0.0f}, Vec2{half, 0.0f}, 0.5f * thickness);
        case 4: return std::make_unique<Triangle>(triangle);
        case 5: return std::make_unique<ConvexPolygon>(polygon());
        case 6: return std::make_unique<RoundCuboid>(box, 0.25f * thickness);
        case 7: return std::make_unique<RoundTriangle>(triangle, 0.25f * thickness);
        default: return std::make_unique<RoundConvexPolygon>(polygon(), 0.25f * thickness);
    }
}

// A ball, capsule or rounded shape (kinds 0, 2, 6-8 of random_shape) grown by 1e-7 to 1e-3 of
// `size` only.
std::unique_ptr<Shape> tiny_radius(std::mt19937& rng, int kind, float size) {
    const std::unique_ptr<Shape> s = random_shape(rng, kind, size);
    const float radius = log_uniform(rng, 1e-7f, 1e-3f) * size;
    if (s->as_ball()) return std::make_unique<Ball>(radius);
    if (const Capsule* c = s->as_capsule()) return std::make_unique<Capsule>(c->segment, radius);
    if (const RoundCuboid* r = s->as_round_cuboid()) return std::make_unique<RoundCuboid>(r->inner_shape, radius);
    if (const RoundTriangle* r = s->as_round_triangle()) return std::make_unique<RoundTriangle>(r->inner_shape, radius);
    const RoundConvexPolygon* r = s->as_round_convex_polygon();
    return std::make_unique<RoundConvexPolygon>(r->inner_shape, radius);
}

// How many checks of normals a run made, and how many it left out on ties.
struct NormalCounts {
    int orders = 0, separated = 0, overlapping = 0, touching = 0, manifolds = 0, directions = 0, ties = 0;
};

// An answered normal and distance against the exact contact: the shapes' supports along the
// normal stand as far apart as the answer says, and where no other direction comes within the
// tolerances, the normal is the exact one.
void check_normal(const ExactContact& exact, const Core& core1, const Core& core2, Vec2 normal, double dist,
                  double tol, const char* what, NormalCounts& n) {
    EXPECT_NEAR(-depth_along(core1, core2, normal), dist, tol)
        << what << " supports apart along normal " << normal.x << ", " << normal.y;
    const double dot = normal.x * exact.normal.x + normal.y * exact.normal.y;
    if (exact.core_gap > 2 * tol) {
        // Supports no nearer than the points nearest the other core: a normal within the distance's
        // tolerances lies in this cone about the exact one.
        ++n.directions;
        EXPECT_GE(dot, 1.0 - 2 * tol / exact.core_gap) << what << " normal " << normal.x << ", " << normal.y;
    } else if (exact.core_gap < 0 && exact.rival > -exact.core_gap + 2 * tol) {
        // Out through the nearest side of the cores' overlap, not a neighbouring one.
        ++n.directions;
        for (P side : exact.side_normals)
            EXPECT_GE(dot, normal.x * side.x + normal.y * side.y) << what << " normal " << normal.x << ", " << normal.y;
    } else {
        ++n.ties;
    }
}

// One order of a pair: contact() and the manifold at `prediction` against the exact contact, their
// distances and normals.
void check_normals(const Dispatcher& dispatcher, const Shape& s1, const Shape& s2, const Iso2& pos12, float size,
                   float prediction, NormalCounts& n) {
    const Core core1 = core_of(s1, Iso2::identity());
    const Core core2 = core_of(s2, pos12);
    const ExactContact exact = exact_contact(core1, core2);
    SCOPED_TRACE(::testing::Message() << "size " << size << " exact " << exact.distance << " along "
                                      << exact.normal.x << ", " << exact.normal.y << "\n  shape 1 " << core1
                                      << "\n  shape 2 " << core_of(s2, Iso2::identity()) << " at "
                                      << std::setprecision(9) << pos12.translation.x << ", " << pos12.translation.y
                                      << " turned " << pos12.rotation.c << ", " << pos12.rotation.s);
    const auto [absolute, relative] = tolerances(core1, core2, exact.distance, size);
    const double tol = absolute + relative;
    ++n.orders;
    ++(exact.distance > 2 * absolute ? n.separated : exact.distance < -2 * absolute ? n.overlapping : n.touching);

    const Result<std::optional<Contact>> contact = dispatcher.contact(pos12, s1, s2, 4.0f * size);
    ASSERT_TRUE(contact.is_ok() && contact->has_value());
    EXPECT_NEAR((*contact)->dist, exact.distance, tol) << "contact distance";
    check_normal(exact, core1, core2, (*contact)->normal1, (*contact)->dist, tol, "contact", n);

    std::vector<Manifold> list;
    OptionalWorkspace workspace;
    ASSERT_TRUE(dispatcher.contact_manifolds(pos12, s1, s2, prediction, list, workspace).is_ok());
    ASSERT_EQ(list.size(), 1u);
    const Manifold& m = list[0];
    if (exact.distance < prediction - tol) {
        EXPECT_FALSE(m.points.empty()) << "manifold without a point";
    }
    if (m.points.empty()) return;
    ++n.manifolds;
    Real deepest = REAL_MAX;
    for (const auto& c : m.points) deepest = std::fmin(deepest, c.distance);
    if (exact.distance < 2 * absolute) {
        EXPECT_NEAR(deepest, exact.distance, tol) << "manifold depth";
    }
    check_normal(exact, core1, core2, m.local_normal1, deepest, tol, "manifold", n);
}

// Both orders of a pair.
void check_both_orders(const Dispatcher& dispatcher, const Shape& s1, const Shape& s2, const Iso2& pos12, float size,
                       NormalCounts& n) {
    const float prediction = 0.1f * size;
    {
        SCOPED_TRACE("in order");
        check_normals(dispatcher, s1, s2, pos12, size, prediction, n);
    }
    SCOPED_TRACE("swapped");
    check_normals(dispatcher, s2, s1, pos12.inverse(), size, prediction, n);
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
    const float sizes[] = {1e-3f, 1.0f, 1e4f};
    int touching = 0, parallel = 0;
    Counts n;
    for (int iter = 0; iter < 3000; ++iter) {
        const float size = sizes[iter % 3] * log_uniform(rng, 0.5f, 2.0f);
        const int kind1 = (iter / 3) % 9, kind2 = (iter / 27) % 9;
        SCOPED_TRACE(::testing::Message() << "iteration " << iter << " kinds " << kind1 << "-" << kind2);
        const std::unique_ptr<Shape> s1 = random_shape(rng, kind1, size);
        const std::unique_ptr<Shape> s2 = random_shape(rng, kind2, size);
        const double gaps[] = {1e-6, -1e-6, -1e-4, -1e-2};
        const double gap = gaps[rng() % (iter % 2 == 0 ? 2 : 4)] * size;
        const Placement at = place_at_gap(rng, *s1, *s2, size, gap, iter % 2 == 1);
        parallel += at.facing;
        if (!at.found) continue;
        const Iso2 pos12 = at.pos12;
        const Core core1 = core_of(*s1, Iso2::identity());
        const Core core2 = core_of(*s2, Iso2{pos12.rotation, Vec2::zeros()});
        // Overlaps no deeper than the tolerances are touching pairs too.
        const double exact = signed_distance(core1, core_of(*s2, pos12));
        const auto [absolute, relative] = tolerances(core1, core2, exact, size);
        if (std::fabs(exact) < 2 * (absolute + relative)) {
            ++touching;
            // Back along the line to where the shapes overlap, by time 1.
            check_touching(dispatcher, *s1, *s2, pos12, Vec2{Real(at.dir.x * at.back), Real(at.dir.y * at.back)}, size);
        } else {
            check_pair(dispatcher, *s1, *s2, pos12, size, n);
        }
    }
    EXPECT_GT(touching, 2000);
    EXPECT_GT(parallel, 1000);
    EXPECT_GT(n.penetrating, 300);
}

// Where normals used to point the wrong way: slivers and thin capsules crossing each other, shapes
// grown by tiny radii, and pairs resting a millionth to a hundred-thousandth of their size apart
// or overlapping, at sizes around a thousandth, one and ten thousand; each pair in both orders.
// Pairs with a ball are drawn but not checked yet: a ball's normal is the direction from its
// centre to its projection, which on a long side at large coordinates turns off the side's own
// normal by the rounding of that difference, and near slivers by more.
TEST(PairwiseRandomized, ThinCrossingTinyRadiusAndRestingPairsMeasureAlongTheirOwnNormal) {
    std::mt19937 rng(20260611);
    const Dispatcher dispatcher;
    const float sizes[] = {1e-3f, 1.0f, 1e4f};
    // Every kind but the segment: balls, boxes, capsules, triangles, polygons and rounded ones.
    const int kinds[] = {0, 1, 2, 4, 5, 6, 7, 8};
    const int thin_kinds[] = {1, 2, 4, 5, 6, 7, 8};
    const int round_kinds[] = {0, 2, 6, 7, 8};
    int crossing = 0, tiny = 0, resting = 0;
    NormalCounts n;
    for (int iter = 0; iter < 2400; ++iter) {
        const float size = sizes[iter % 3] * log_uniform(rng, 0.5f, 2.0f);
        const int family = (iter / 3) % 3;
        SCOPED_TRACE(::testing::Message() << "iteration " << iter << " family " << family);
        std::unique_ptr<Shape> s1, s2;
        std::optional<Iso2> pos12;
        // Shape 2 from shape 1 by lo to hi times the size, either side of touching.
        auto place = [&](float lo, float hi) {
            const double sign = rng() % 2 ? 1.0 : -1.0;
            const double gap = sign * log_uniform(rng, lo, hi) * size;
            const bool facing = rng() % 2;
            const Placement at = place_at_gap(rng, *s1, *s2, size, gap, facing);
            if (at.found) pos12 = at.pos12;
        };
        if (family == 0) {
            // Two slivers crossing at any angle, their middles up to their length apart: across
            // each other, tip to side and clear.
            s1 = sliver(rng, thin_kinds[rng() % 7], size);
            s2 = sliver(rng, thin_kinds[rng() % 7], size);
            std::uniform_real_distribution<float> angle(-PI, PI), offset(-1.2f * size, 1.2f * size);
            pos12 = Iso2::new_({offset(rng), offset(rng)}, angle(rng));
            ++crossing;
        } else if (family == 1) {
            // A ball, capsule or rounded shape grown by 1e-7 to 1e-3 of the size, at 1e-4 to 1e-1
            // of the size from any shape, either side of touching.
            s1 = tiny_radius(rng, round_kinds[rng() % 5], size);
            s2 = random_shape(rng, kinds[rng() % 8], size);
            if (rng() % 2) std::swap(s1, s2);
            place(1e-4f, 1e-1f);
            ++tiny;
        } else {
            // Any of the shapes above resting on another, face to face or at random.
            auto any = [&] {
                switch (rng() % 3) {
                    case 0: return sliver(rng, thin_kinds[rng() % 7], size);
                    case 1: return tiny_radius(rng, round_kinds[rng() % 5], size);
                    default: return random_shape(rng, kinds[rng() % 8], size);
                }
            };
            s1 = any();
            s2 = any();
            place(1e-6f, 1e-5f);
            ++resting;
        }
        if (!pos12) continue;
        if (s1->as_ball() != nullptr || s2->as_ball() != nullptr) continue;
        check_both_orders(dispatcher, *s1, *s2, *pos12, size, n);
    }
    EXPECT_GT(crossing, 700);
    EXPECT_GT(tiny, 700);
    EXPECT_GT(resting, 700);
    EXPECT_GT(n.separated, 1000);
    EXPECT_GT(n.overlapping, 800);
    EXPECT_GT(n.touching, 800);
    EXPECT_GT(n.manifolds, 2500);
    EXPECT_GT(n.directions, 3000);
}
