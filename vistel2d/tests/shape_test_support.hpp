/*
 * Shared checks for shape tests. `check_ray_cases` runs each `RayCase` through a shape's local ray
 * casts, both the form that returns a normal and the form that returns only a time, and holds them
 * to the expected result. `expect_convex_capabilities` checks a convex primitive's capability
 * queries against addresses the caller passes in. `debug_text` renders any streamable value so
 * that tests can compare printed forms.
 */
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>

#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/tests/vec_near.hpp"

namespace vistel2d::testing {

// Forwards to `expect_vec_near`, with a tolerance of 1e-5 when the caller gives none.
inline void expect_near(Vec2 a, Vec2 b, Real tol = 1e-5f) { expect_vec_near(a, b, tol); }

template <class T>
std::string debug_text(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// One ray cast in the shape's frame; no time: no hit.
struct RayCase {
    const char* what;
    Vec2 origin, dir;
    Real max;
    bool solid;
    // The expected time of impact. When it is empty, both casts must miss, and `normal` and
    // `feature` are not checked.
    std::optional<Real> time;
    Vec2 normal{};
    FeatureId feature = FeatureId::unknown();
};

// Both cast forms agree with the case and with each other, within `tol` in time and normal.
inline void check_ray_cases(const Shape& shape, std::initializer_list<RayCase> cases, Real tol) {
    for (const RayCase& c : cases) {
        Ray ray{c.origin, c.dir};
        auto hit = shape.cast_local_ray_and_get_normal(ray, c.max, c.solid);
        auto t = shape.cast_local_ray(ray, c.max, c.solid);
        ASSERT_EQ(hit.has_value(), c.time.has_value()) << c.what;
        ASSERT_EQ(t.has_value(), c.time.has_value()) << c.what;
        // The boolean test takes no solid flag, so it is held to the solid cast, which also
        // reports a hit for an origin inside the shape.
        EXPECT_EQ(shape.intersects_local_ray(ray, c.max), shape.cast_local_ray(ray, c.max, true).has_value())
            << c.what;
        if (!c.time) continue;
        EXPECT_NEAR(hit->time_of_impact, *c.time, tol) << c.what;
        // The two forms must give the identical time, not just a near one.
        EXPECT_EQ(*t, hit->time_of_impact) << c.what;
        expect_near(hit->normal, c.normal, tol);
        EXPECT_EQ(hit->feature, c.feature) << c.what << ": " << hit->feature;
    }
}

// The capability answers of a convex primitive that is its own support map.
inline void expect_convex_capabilities(const Shape& shape, const SupportMap* support_map, Real ccd_thickness,
                                       const PolygonalFeatureMap* feature_map, Real border_radius) {
    EXPECT_EQ(shape.ccd_thickness(), ccd_thickness);
    EXPECT_EQ(shape.ccd_angular_thickness(), 1.5707964f);
    EXPECT_TRUE(shape.is_convex());
    EXPECT_EQ(shape.as_support_map(), support_map);
    EXPECT_EQ(shape.as_composite_shape(), nullptr);
    auto fm = shape.as_polygonal_feature_map();
    ASSERT_TRUE(fm.has_value());
    // The feature map is compared by address, so a shape that is its own map is passed as itself.
    EXPECT_EQ(fm->map, feature_map);
    EXPECT_EQ(fm->border_radius, border_radius);
    EXPECT_EQ(shape.as_typed_shape().kind, shape.shape_type());
    EXPECT_EQ(shape.as_typed_shape().shape, &shape);
}

}  // namespace vistel2d::testing
