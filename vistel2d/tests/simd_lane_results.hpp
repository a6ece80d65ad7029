#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "vistel2d/src/math/simd_real.hpp"

// Every lane operation of SimdReal and SimdBool over awkward inputs (zeros of both signs, NaN,
// infinities, subnormals, the largest float), as bit patterns. Included by a translation unit built
// with SSE2 and by one built with the scalar fallback; each gets its own copy (an unnamed namespace),
// so that the two can be compared.

namespace {

std::vector<std::uint32_t> simd_lane_results() {
    using namespace vistel2d;
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Real inf = std::numeric_limits<Real>::infinity();
    const Real values[] = {0.0f, -0.0f, 1.0f, -1.5f, 3.0f, nan, inf, -inf, 1e-40f, 0x1p-126f, 3.4028235e38f, 0.1f, -7.0f};
    constexpr int n = sizeof(values) / sizeof(values[0]);
    std::vector<std::uint32_t> out;
    auto put = [&out](SimdReal r) {
        for (Real x : r.to_array()) out.push_back(std::bit_cast<std::uint32_t>(x));
    };
    auto put_real = [&out](Real x) { out.push_back(std::bit_cast<std::uint32_t>(x)); };
    auto put_mask = [&out](SimdBool m) {
        out.push_back(m.bitmask());
        out.push_back((m.any() ? 1u : 0u) | (m.all() ? 2u : 0u) | (m.none() ? 4u : 0u));
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const SimdReal a = SimdReal::new_(values[i], values[j], values[(i + j) % n], values[(i * 7 + 3) % n]);
            const SimdReal b = SimdReal::new_(values[j], values[(i + 5) % n], values[(j * 3 + 1) % n], values[i]);
            put(a + b);
            put(a - b);
            put(a * b);
            put(a / b);
            put(-a);
            put(a.simd_min(b));
            put(a.simd_max(b));
            put(a.simd_abs());
            put(a.simd_copysign(b));
            put(a.simd_sqrt());
            put(a.simd_floor_small());
            put(a.splat_lane<1>());
            put(a.splat_lane<3>());
            SimdReal c = a;
            c += b;
            c *= b;
            c -= a;
            put(c);
            const SimdBool lt = a.simd_lt(b);
            const SimdBool ge = a.simd_ge(b);
            for (SimdBool m : {lt, a.simd_le(b), a.simd_gt(b), ge, a.simd_eq(b), a.simd_ne(b), lt & ge, lt | ge,
                               lt ^ a.simd_eq(b), !lt}) {
                put_mask(m);
                put(SimdReal::select(m, a, b));
            }
            put_real(a.simd_horizontal_min());
            put_real(a.simd_horizontal_max());
            put_real(a.simd_horizontal_sum());
        }
    }
    return out;
}

}  // namespace
