#include <gtest/gtest.h>

#include <sstream>

#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"

using namespace vistel2d;

TEST(SharedShape, MakeMutDetachesASharedHandle) {
    SharedShape a = SharedShape::ball(1.0f);
    SharedShape b = a;
    EXPECT_EQ(a.strong_count(), 2u);
    Shape& s = b.make_mut();
    s.as_ball_mut()->radius = 2.0f;
    EXPECT_FALSE(a.ptr_eq(b));
    EXPECT_EQ(a->as_ball()->radius, 1.0f);
    EXPECT_EQ(b->as_ball()->radius, 2.0f);
    EXPECT_EQ(a.strong_count(), 1u);
    EXPECT_EQ(b.strong_count(), 1u);
}

TEST(SharedShape, MakeMutWorksInPlaceOnAUniqueHandle) {
    SharedShape a = SharedShape::cuboid(1.0f, 2.0f);
    const Shape* before = &a.get();
    Shape& s = a.make_mut();
    EXPECT_EQ(&s, before);
}

TEST(SharedShape, DebugTextNamesTheShape) {
    std::ostringstream os;
    os << SharedShape::ball(0.5f);
    EXPECT_EQ(os.str(), "SharedShape(Ball(Ball { radius: 0.5 }))");
}

TEST(Shape, DowncastsCompareTheExactType) {
    Ball ball(1.0f);
    const Shape& s = ball;
    EXPECT_EQ(s.as_ball(), &ball);
    EXPECT_EQ(s.as_cuboid(), nullptr);
}
