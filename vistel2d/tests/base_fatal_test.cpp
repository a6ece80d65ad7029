#include <gtest/gtest.h>

#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {
namespace {

// Release builds (NDEBUG) drop the check without evaluating its condition; the others end the
// process with its message.
TEST(DebugAssertDeathTest, FatalWithoutNdebugAndNotEvaluatedWithIt) {
    int evaluated = 0;
    VISTEL2D_DEBUG_ASSERT(++evaluated > 0, "never broken");
#ifdef NDEBUG
    EXPECT_EQ(evaluated, 0);
    VISTEL2D_DEBUG_ASSERT(evaluated == 1, "compiled out");
#else
    EXPECT_EQ(evaluated, 1);
    EXPECT_DEATH(VISTEL2D_DEBUG_ASSERT(evaluated == 2, "a broken invariant"), "a broken invariant");
#endif
}

}  // namespace
}  // namespace vistel2d
