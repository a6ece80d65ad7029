// The engine seen through the twelve functions only.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "korvath2d/tests/kv_api.hpp"
#include "korvath2d/tests/mixed_scene.hpp"

namespace korvath2d::host {
namespace {

TEST(CInterfaceDeterminism, TheSameSceneTwiceGivesTheSameBits) {
    const std::vector<double> first = run_mixed_scene(kv(), 600);
    const std::vector<double> second = run_mixed_scene(kv(), 600);
    ASSERT_EQ(first.size(), second.size());
    // Compared as bits: NaN matches NaN, -0 does not match +0.
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(first[i]), std::bit_cast<std::uint64_t>(second[i]));
    }
}

}  // namespace
}  // namespace korvath2d::host
