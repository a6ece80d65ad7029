#pragma once

#include <gtest/gtest.h>

#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

// Both coordinates within `tol` of the expected ones.
inline void expect_vec_near(Vec2 actual, Vec2 expected, Real tol = 1.0e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tol) << "actual " << actual << ", expected " << expected;
    EXPECT_NEAR(actual.y, expected.y, tol) << "actual " << actual << ", expected " << expected;
}

}  // namespace vistel2d
