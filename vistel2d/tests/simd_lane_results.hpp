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
            put_mask(a.simd_unordered(b));
            put_real(a.simd_horizontal_min());
            put_real(a.simd_horizontal_max());
            put_real(a.simd_horizontal_sum());
            put(SimdReal::from_vec2({values[i], values[j]}));
            SimdReal rows[4] = {a, b, -a, a * b};
            SimdReal::transpose(rows[0], rows[1], rows[2], rows[3]);
            for (const SimdReal& r : rows) put(r);
            put(SimdReal::lane_of_each<0>(a, b, c, -b));
            put(SimdReal::lane_of_each<1>(a, b, c, -b));
            put(SimdReal::lane_of_each<2>(a, b, c, -b));
            put(SimdReal::lane_of_each<3>(a, b, c, -b));
        }
    }
    // Every lane combination of signed zeros, infinities and two NaN payloads, so that all-NaN
    // lanes and ties between +0 and -0 come up in the reductions that leave NaN lanes out.
    const Real few[] = {0.0f, -0.0f, 1.0f, -inf, inf, std::bit_cast<Real>(0x7fc00001u),
                        std::bit_cast<Real>(0xffc00002u)};
    for (int code = 0; code < 7 * 7 * 7 * 7; ++code) {
        std::array<Real, 4> a{};
        for (int k = 0, c = code; k < 4; ++k, c /= 7) a[k] = few[c % 7];
        const SimdReal v = SimdReal::from_array(a);
        put_real(v.simd_horizontal_min_ignoring_nan());
        put_real(v.simd_horizontal_max_ignoring_nan());
    }
    // Loads and stores move bits, whatever the four words hold (records of integers move this way):
    // a signalling NaN, small integers that read as subnormals.
    const std::uint32_t words[] = {0x7f800001u, 7u, 0u, 0x80000000u, 0xffffffffu, 1u};
    for (int k = 0; k + 4 <= 6; ++k) {
        Real in[4];
        for (int m = 0; m < 4; ++m) in[m] = std::bit_cast<Real>(words[k + m]);
        Real back[4];
        SimdReal::load(in).store(back);
        for (Real x : back) put_real(x);
    }
    return out;
}

}  // namespace
