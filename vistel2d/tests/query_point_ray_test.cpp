#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "vistel2d/src/bounding_volume/ray_aabb.hpp"
#include "vistel2d/src/query/point_support_map.hpp"
#include "vistel2d/src/query/ray_support_map.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/tests/vec_near.hpp"

using namespace vistel2d;

namespace {

// The square of half extent 1 seen only through its support points.
const Cuboid& square() {
    static const Cuboid s({1.0f, 1.0f});
    return s;
}

std::optional<RayHit> cast(Vec2 origin, Vec2 dir, Real max, bool solid) {
    VoronoiSimplex simplex;
    return local_ray_intersection_with_support_map_with_params(square(), simplex, Ray{origin, dir}, max, solid);
}

PointProjection project(const SupportMap& shape, Vec2 p, bool solid) {
    VoronoiSimplex simplex;
    return local_point_projection_on_support_map(shape, simplex, p, solid);
}

}  // namespace

TEST(SupportMapRayCast, SquareFromOutsideAndInside) {
    auto hit = cast({-5, 0}, {1, 0}, REAL_MAX, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->time_of_impact, 4.0f, 1e-5f);
    expect_vec_near(hit->normal, {-1, 0}, 1e-5f);
    EXPECT_TRUE(hit->feature.is_unknown());
    EXPECT_FALSE(cast({-5, 0}, {1, 0}, 3.0f, true).has_value());

    auto solid = cast({0, 0}, {1, 0}, REAL_MAX, true);
    ASSERT_TRUE(solid.has_value());
    EXPECT_EQ(solid->time_of_impact, 0.0f);
    EXPECT_EQ(solid->normal, (Vec2{-1, 0}));

    // Hollow: where the ray leaves, with the normal pointing back into the shape.
    auto exit = cast({0, 0}, {1, 0}, REAL_MAX, false);
    ASSERT_TRUE(exit.has_value());
    EXPECT_NEAR(exit->time_of_impact, 1.0f, 1e-5f);
    expect_vec_near(exit->normal, {-1, 0}, 1e-5f);
    auto fast = cast({0, 0}, {2, 0}, REAL_MAX, false);
    ASSERT_TRUE(fast.has_value());
    EXPECT_NEAR(fast->time_of_impact, 0.5f, 1e-5f);  // in units of the direction
    EXPECT_FALSE(cast({0, 0}, {1, 0}, 0.9f, false).has_value());
}

TEST(SupportMapRayCast, MissesAwayAndDegenerateDirections) {
    EXPECT_FALSE(cast({-5, 0}, {-1, 0}, REAL_MAX, true).has_value());
    EXPECT_FALSE(cast({-5, 3}, {1, 0}, REAL_MAX, true).has_value());
    for (bool solid : {true, false}) {
        EXPECT_FALSE(cast({0, 0}, {0, 0}, REAL_MAX, solid).has_value());
        EXPECT_FALSE(cast({-5, 0}, {0, 0}, REAL_MAX, solid).has_value());
        EXPECT_FALSE(cast({0, 0}, {1e-7f, 0}, REAL_MAX, solid).has_value());
    }
}

TEST(SupportMapPointProjection, SquareOutsideInsideSolidAndHollow) {
    PointProjection out = project(square(), {3, 0}, true);
    EXPECT_FALSE(out.is_inside);
    expect_vec_near(out.point, {1, 0}, 1e-6f);
    EXPECT_EQ(project(square(), {0.5f, 0}, true), (PointProjection{true, {0.5f, 0}}));
    PointProjection hollow = project(square(), {0.5f, 0}, false);
    EXPECT_TRUE(hollow.is_inside);
    expect_vec_near(hollow.point, {1, 0}, 1e-5f);
    // The centre itself: any nearest side will do.
    PointProjection centre = project(square(), {0, 0}, false);
    EXPECT_TRUE(centre.is_inside);
    EXPECT_NEAR(std::fmax(std::fabs(centre.point.x), std::fabs(centre.point.y)), 1.0f, 1e-5f);

    EXPECT_TRUE(local_support_map_contains_point(square(), {0.5f, -0.9f}));
    EXPECT_FALSE(local_support_map_contains_point(square(), {0.5f, -1.1f}));
}

TEST(SupportMapPointProjection, BoundaryPointsProjectOntoThemselves) {
    // A hexagon with no axis-aligned side, and the square through its support points only.
    std::vector<Vec2> hexagon;
    for (int k = 0; k < 6; ++k) {
        const Real a = 0.3f + static_cast<Real>(k) * 1.0471976f;
        hexagon.push_back({2.0f * std::cos(a), 2.0f * std::sin(a)});
    }
    const ConvexPolygon polygon = *ConvexPolygon::from_convex_polyline(hexagon);
    const std::vector<Vec2> square_corners{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    struct Case {
        const char* name;
        const SupportMap& map;
        const std::vector<Vec2>& corners;
    };
    for (const Case& c : {Case{"square", square(), square_corners}, Case{"hexagon", polygon, hexagon}}) {
        const std::size_t n = c.corners.size();
        for (std::size_t k = 0; k < n; ++k) {
            const Vec2 a = c.corners[k];
            const Vec2 b = c.corners[(k + 1) % n];
            // Corners, points along the side, and the side's midpoint.
            for (Real t : {0.0f, 0.15f, 0.5f, 0.65f, 0.999f}) {
                const Vec2 p = a + (b - a) * t;
                SCOPED_TRACE(testing::Message() << c.name << " point " << p);
                const PointProjection hollow = project(c.map, p, false);
                EXPECT_TRUE(hollow.is_inside);
                expect_vec_near(hollow.point, p, 2e-6f);
                EXPECT_EQ(project(c.map, p, true), (PointProjection{true, p}));
            }
        }
    }
    // A side point lands on itself (up to rounding), not on the side's end (−1, 1).
    const PointProjection side = project(square(), {-1.0f, 0.3f}, false);
    EXPECT_TRUE(side.is_inside);
    expect_vec_near(side.point, {-1.0f, 0.3f}, 1e-7f);
    // Just inside still goes to the boundary.
    const PointProjection near_side = project(square(), {-0.99f, 0.3f}, false);
    EXPECT_TRUE(near_side.is_inside);
    expect_vec_near(near_side.point, {-1.0f, 0.3f}, 1e-5f);
    EXPECT_TRUE(polygon.project_local_point(hexagon[2] * 0.5f + hexagon[3] * 0.5f, false).is_inside);
}

TEST(RayAabb, EntryExitAndTheMaximumTime) {
    const Aabb box{{-1, -2}, {3, 2}};
    auto in = ray_aabb(box, Ray{{-3, 0}, {2, 0}}, REAL_MAX, true);
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->t, 1.0f);
    EXPECT_EQ(in->normal, (Vec2{-1, 0}));
    EXPECT_EQ(in->side, 1);
    EXPECT_FALSE(ray_aabb(box, Ray{{-3, 0}, {2, 0}}, 0.99f, true).has_value());

    auto solid = ray_aabb(box, Ray{{0, 0}, {0, 1}}, REAL_MAX, true);
    ASSERT_TRUE(solid.has_value());
    EXPECT_EQ(solid->t, 0.0f);
    EXPECT_EQ(solid->normal, Vec2::zeros());
    EXPECT_EQ(solid->side, -2);

    auto hollow = ray_aabb(box, Ray{{0, 0}, {0, 1}}, REAL_MAX, false);
    ASSERT_TRUE(hollow.has_value());
    EXPECT_EQ(hollow->t, 2.0f);
    EXPECT_EQ(hollow->normal, (Vec2{0, -1}));  // the exit side's inward normal
    EXPECT_FALSE(ray_aabb(box, Ray{{0, 0}, {0, 1}}, 1.5f, false).has_value());
    EXPECT_FALSE(ray_aabb(box, Ray{{-3, 0}, {-1, 0}}, REAL_MAX, true).has_value());
}

// The routines written once for every support map, against the shapes' own closed forms, over
// random rays and points (fixed seed).
class SupportMapAgainstClosedForm : public testing::TestWithParam<int> {
protected:
    Ball ball{1.3f};
    Cuboid cuboid{Vec2{1.5f, 0.7f}};

    const Shape& shape() const { return GetParam() == 0 ? static_cast<const Shape&>(ball) : cuboid; }
    const SupportMap& map() const { return *shape().as_support_map(); }
};

TEST_P(SupportMapAgainstClosedForm, RayCasts) {
    std::mt19937 rng(31 + GetParam());
    std::uniform_real_distribution<float> coord(-4.0f, 4.0f), angle(-PI, PI), len(0.3f, 3.0f), max(0.5f, 6.0f);
    int hits = 0, exits = 0;
    for (int i = 0; i < 20000; ++i) {
        const bool solid = i % 2 == 0;
        const Real a = angle(rng);
        const Ray ray{{coord(rng), coord(rng)}, Vec2{std::cos(a), std::sin(a)} * len(rng)};
        const Real max_toi = i % 3 == 0 ? REAL_MAX : max(rng);
        SCOPED_TRACE(testing::Message() << "ray " << ray.origin << " " << ray.dir << " max " << max_toi
                                        << " solid " << solid);
        VoronoiSimplex simplex;
        auto by_map = local_ray_intersection_with_support_map_with_params(map(), simplex, ray, max_toi, solid);
        auto closed = shape().cast_local_ray_and_get_normal(ray, max_toi, solid);
        // Rays that end right at the boundary may fall either way.
        if (closed && std::fabs(closed->time_of_impact - max_toi) * ray.dir.norm() < 1e-3f) continue;
        ASSERT_EQ(by_map.has_value(), closed.has_value());
        if (!by_map) continue;
        ++hits;
        EXPECT_TRUE(by_map->feature.is_unknown());
        if (solid && closed->time_of_impact == 0.0f) {
            // Starting inside a solid shape: time 0 and, on support maps, the normal −dir/|dir|.
            EXPECT_EQ(by_map->time_of_impact, 0.0f);
            expect_vec_near(by_map->normal, -ray.dir / ray.dir.norm(), 1e-6f);
            continue;
        }
        exits += !solid && shape().contains_local_point(ray.origin);
        if (GetParam() == 1) {
            // At a box corner the normal is ambiguous.
            const Vec2 at = ray.point_at(closed->time_of_impact).abs() - cuboid.half_extents;
            if (at.norm() < 1e-2f) continue;
        }
        EXPECT_NEAR(by_map->time_of_impact * ray.dir.norm(), closed->time_of_impact * ray.dir.norm(), 5e-4f);
        expect_vec_near(by_map->normal, closed->normal, 5e-3f);
    }
    EXPECT_GT(hits, 3000);
    EXPECT_GT(exits, 200);
}

TEST_P(SupportMapAgainstClosedForm, PointProjectionsAndContainment) {
    std::mt19937 rng(57 + GetParam());
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
    int inside = 0;
    for (int i = 0; i < 20000; ++i) {
        const bool solid = i % 2 == 0;
        const Vec2 p{coord(rng), coord(rng)};
        SCOPED_TRACE(testing::Message() << "point " << p << " solid " << solid);
        const PointProjection closed = shape().project_local_point(p, solid);
        const Real depth = shape().distance_to_local_point(p, false);
        if (std::fabs(depth) < 1e-4f) continue;  // within GJK's tolerance of the boundary
        const PointProjection by_map = project(map(), p, solid);
        ASSERT_EQ(by_map.is_inside, closed.is_inside);
        EXPECT_EQ(local_support_map_contains_point(map(), p), closed.is_inside);
        inside += closed.is_inside;
        if (closed.is_inside && solid) {
            EXPECT_EQ(by_map.point, p);
            continue;
        }
        // A point of the shape's boundary (for an inside point, of the polytope EPA builds inside
        // it), nearest p up to GJK's relative tolerance.
        EXPECT_NEAR(shape().distance_to_local_point(by_map.point, false), 0.0f, closed.is_inside ? 1e-4f : 1e-5f);
        const Real d_closed = (closed.point - p).norm();
        const Real d_by_map = (by_map.point - p).norm();
        EXPECT_GE(d_by_map, d_closed - 1e-4f);
        EXPECT_LE(d_by_map, d_closed * (1.0f + 1.2e-3f) + 1e-5f);
        expect_vec_near(by_map.point, closed.point, 2e-2f);
    }
    EXPECT_GT(inside, 2000);
}

INSTANTIATE_TEST_SUITE_P(BallAndCuboid, SupportMapAgainstClosedForm, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& param_info) {
                             return std::string(param_info.param == 0 ? "Ball" : "Cuboid");
                         });

// The box's plain cast and the cast with normals give the same time, bit for bit, on random rays:
// parallel to an axis, from the centre, from a side, with zero direction components. Two cases
// differ by design and are skipped: a hollow cast from the boundary into the box (the plain cast
// reports the exit, the other the entry at 0) and a hollow cast with no direction (the cuboid
// sends that one to the plain cast).
TEST(RayAabb, PlainCastAgreesWithTheCastWithNormals) {
    std::mt19937 rng(20261214u);
    std::uniform_real_distribution<Real> coord(-4.0f, 4.0f);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int i = 0; i < 400000; ++i) {
        const Vec2 a{coord(rng), coord(rng)};
        const Vec2 b{coord(rng), coord(rng)};
        const Aabb box{a.inf(b), a.sup(b)};
        Vec2 o{coord(rng), coord(rng)};
        const int start = pick(rng);
        if (start == 0) o = box.center();
        if (start == 1) o.x = box.mins.x;
        Vec2 d{coord(rng), coord(rng)};
        const int dir = pick(rng);
        if (dir == 0) d.x = 0.0f;
        if (dir == 1) d.y = 0.0f;
        if (dir == 2) d = Vec2::zeros();
        const Real max = pick(rng) < 3 ? REAL_MAX : coord(rng) + 4.0f;
        const bool solid = (i & 1) != 0;
        if (!solid && (start == 1 || dir == 2)) continue;
        const Ray ray{o, d};
        const std::optional<Real> plain = box.cast_local_ray(ray, max, solid);
        const std::optional<ClippedLineEnd> with_normal = ray_aabb(box, ray, max, solid);
        ASSERT_EQ(plain.has_value(), with_normal.has_value()) << i;
        if (plain) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(*plain), std::bit_cast<std::uint32_t>(with_normal->t)) << i;
        }
    }
}
