// Built with the scalar fallback of the four-lane types, so that it keeps compiling on a machine
// with SSE2; math_test.cpp compares its lanes with those of the SSE2 build.
#define VISTEL2D_SIMD_SCALAR 1

#include "vistel2d/tests/simd_lane_results.hpp"

static_assert(!VISTEL2D_SIMD_SSE2, "this file must build the scalar fallback");

std::vector<std::uint32_t> scalar_simd_lane_results() { return simd_lane_results(); }
