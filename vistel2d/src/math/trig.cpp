#include "vistel2d/src/math/trig.hpp"
#include "vistel2d/src/math/simd_trig.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vistel2d {

namespace {

// Float-float arithmetic: a value carried as the unevaluated sum hi + lo, |lo| at most half an ulp
// of hi. It relies on round-to-nearest floats and on products and sums that are not fused
// (-ffp-contract=off).
// Over a lane type R: `Real`, or `SimdReal` for four values side by side with the same bits.
template <class R>
struct FloatFloatOf {
    R hi;
    R lo;
};
using FloatFloat = FloatFloatOf<Real>;

// A constant in every lane.
template <class R>
R lanes_of(Real x) {
    if constexpr (std::is_same_v<R, Real>) {
        return x;
    } else {
        return R::splat(x);
    }
}

// a + b exactly, when |a| ≥ |b| or a is 0.
FloatFloat fast_two_sum(Real a, Real b) {
    const Real s = a + b;
    return {s, b - (s - a)};
}

// a + b exactly, whatever their magnitudes.
FloatFloat two_sum(Real a, Real b) {
    const Real s = a + b;
    const Real bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a as hi + lo, hi holding the upper half of the significand.
template <class R = Real>
FloatFloatOf<R> split(R a) {
    const R c = lanes_of<R>(4097.0f) * a;
    const R hi = c - (c - a);
    return {hi, a - hi};
}

// a·b exactly, barring overflow and underflow.
FloatFloat two_prod(Real a, Real b) {
    const Real p = a * b;
    const FloatFloat sa = split(a);
    const FloatFloat sb = split(b);
    return {p, ((sa.hi * sb.hi - p) + sa.hi * sb.lo + sa.lo * sb.hi) + sa.lo * sb.lo};
}

// a² exactly: two_prod with one split.
template <class R = Real>
FloatFloatOf<R> square(R a) {
    const R p = a * a;
    const FloatFloatOf<R> sa = split(a);
    return {p, ((sa.hi * sa.hi - p) + lanes_of<R>(2.0f) * (sa.hi * sa.lo)) + sa.lo * sa.lo};
}

// 2^e for a normal exponent e.
Real exp2_of(int e) { return std::bit_cast<Real>(static_cast<std::uint32_t>(e + 127) << 23); }

// π/2 and π as float-float, and 3π/4 rounded to float.
constexpr FloatFloat PI_2{FRAC_PI_2, -0x1.777a5cp-25f};
constexpr FloatFloat PI_1{PI, -0x1.777a5cp-24f};
constexpr Real THREE_PI_4 = 0x1.2d97c8p+1f;

// ---- Sine and cosine ----

// Bits of 2/π after the binary point, 32 to a word, most significant first: 96 bits past those
// that the largest float exponent needs.
constexpr std::uint32_t TWO_OVER_PI[] = {0xA2F9836Eu, 0x4E441529u, 0xFC2757D1u, 0xF534DDC0u,
                                         0xDB629599u, 0x3C439041u, 0xFE5163ABu, 0xDEBBC561u};

// |x| = q·π/2 + r with r in [−π/4, π/4].
struct Reduced {
    FloatFloat r;
    std::uint32_t quadrant;
};

// The reduction of a finite |x| > π/4 (so a normal float m·2^e, m of 24 bits): the integer product
// of m with the 96 bits of 2/π that matter at exponent e gives x·2/π modulo 4 with 64 exact bits
// after the point, enough for the float nearest to a multiple of π/2.
Reduced reduce(Real ax) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(ax);
    const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    const int e = static_cast<int>(bits >> 23) - 150;
    // Bit k of 2/π (weight 2^−k) adds a multiple of 4 when k ≤ e − 2: the window starts after them.
    const int first = e - 1 > 1 ? e - 1 : 1;
    const int word = (first - 1) / 32;
    const int shift = (first - 1) % 32;
    std::uint64_t window[3];
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t hi = TWO_OVER_PI[word + i];
        const std::uint64_t lo = TWO_OVER_PI[word + i + 1];
        window[i] = shift == 0 ? hi : ((hi << shift) | (lo >> (32 - shift))) & 0xFFFFFFFFu;
    }
    // m·window in four 32-bit limbs, most significant first.
    const std::uint64_t p0 = m * window[0];
    const std::uint64_t p1 = m * window[1];
    const std::uint64_t p2 = m * window[2];
    std::uint64_t carry = (p1 & 0xFFFFFFFFu) + (p2 >> 32);
    const std::uint64_t low = ((carry & 0xFFFFFFFFu) << 32) | (p2 & 0xFFFFFFFFu);
    carry = (p0 & 0xFFFFFFFFu) + (p1 >> 32) + (carry >> 32);
    const std::uint64_t high = (((p0 >> 32) + (carry >> 32)) << 32) | (carry & 0xFFFFFFFFu);
    // x·2/π = product·2^−point (mod 4), point in [94, 120].
    const int point = first + 95 - e;
    std::uint32_t quadrant = static_cast<std::uint32_t>(high >> (point - 64)) & 3u;
    std::uint64_t fraction = (high << (128 - point)) | (low >> (point - 64));
    // Round to the nearest quadrant: a fraction of one half or more counts from the next one down.
    const bool negative = (fraction >> 63) != 0;
    if (negative) {
        quadrant += 1;
        fraction = ~fraction + 1;
    }
    if (fraction == 0) return {{0.0f, 0.0f}, quadrant & 3u};
    // The fraction's leading 48 bits as float-float, then times π/2.
    const int zeros = std::countl_zero(fraction);
    fraction <<= zeros;
    Real f_hi = static_cast<Real>(static_cast<std::uint32_t>(fraction >> 40)) * exp2_of(-24 - zeros);
    Real f_lo = static_cast<Real>(static_cast<std::uint32_t>((fraction >> 16) & 0xFFFFFFu)) * exp2_of(-48 - zeros);
    if (negative) {
        f_hi = -f_hi;
        f_lo = -f_lo;
    }
    const FloatFloat p = two_prod(f_hi, PI_2.hi);
    return {fast_two_sum(p.hi, p.lo + (f_hi * PI_2.lo + f_lo * PI_2.hi)), quadrant & 3u};
}

// Fitted on [0, 0.7854²]: sin(r) = r + r³·S(r²), cos(r) = 1 − r²/2 + r⁴·C(r²).
constexpr Real S1 = -1.66666672e-1f;
constexpr Real S2 = 8.33333191e-3f;
constexpr Real S3 = -1.98400870e-4f;
constexpr Real S4 = 2.72499233e-6f;
constexpr Real C1 = 4.16666679e-2f;
constexpr Real C2 = -1.38888881e-3f;
constexpr Real C3 = 2.48005999e-5f;
constexpr Real C4 = -2.73009590e-7f;

// sin(r.hi + r.lo) for |r| ≤ π/4. Without `WithLow` r.lo is 0 and its terms, which would add an
// exact zero, are left out.
template <bool WithLow, class R = Real>
R sin_kernel(FloatFloatOf<R> r) {
    const auto k = [](Real x) { return lanes_of<R>(x); };
    const R z = r.hi * r.hi;
    const R poly = k(S1) + z * (k(S2) + z * (k(S3) + z * k(S4)));
    if constexpr (!WithLow) return r.hi + r.hi * z * poly;
    // sin(h + l) = sin(h) + l·cos(h) to well below an ulp, cos(h) = 1 − z/2 to the same.
    return r.hi + (r.hi * z * poly + r.lo * (k(1.0f) - k(0.5f) * z));
}

// cos(r.hi + r.lo) for |r| ≤ π/4, with `WithLow` as above.
template <bool WithLow, class R = Real>
R cos_kernel(FloatFloatOf<R> r) {
    const auto k = [](Real x) { return lanes_of<R>(x); };
    const FloatFloatOf<R> z = square(r.hi);
    const R half = k(0.5f) * z.hi;
    const R w = k(1.0f) - half;
    const R poly = k(C1) + z.hi * (k(C2) + z.hi * (k(C3) + z.hi * k(C4)));
    // cos(h + l) = cos(h) − l·h to well below an ulp; (1 − w) − half is the rounding error of w.
    R tail = z.hi * z.hi * poly - k(0.5f) * z.lo;
    if constexpr (WithLow) tail = tail - r.lo * r.hi;
    return w + (((k(1.0f) - w) - half) + tail);
}

// Below this, sin(x) rounds to x and cos(x) to 1.
constexpr Real TINY_ANGLE = 0x1p-12f;

// sin(x) from sin(r) and cos(r), x = ±(q·π/2 + r).
Real sin_of_quadrant(Real x, std::uint32_t quadrant, Real sin_r, Real cos_r) {
    const Real s = (quadrant & 1u) == 0 ? sin_r : cos_r;
    return std::signbit(x) != ((quadrant & 2u) != 0) ? -s : s;
}

// cos(x) from sin(r) and cos(r): cos r, −sin r, −cos r, sin r in quadrants 0 to 3.
Real cos_of_quadrant(std::uint32_t quadrant, Real sin_r, Real cos_r) {
    const Real c = (quadrant & 1u) == 0 ? cos_r : sin_r;
    return ((quadrant + 1u) & 2u) != 0 ? -c : c;
}

// ---- Arc tangent ----

// atan(k/8) for k = 0..8, as float-float.
constexpr FloatFloat ATAN_EIGHTHS[9] = {
    {0.0f, 0.0f},
    {0x1.fd5baap-4f, -0x1.54f424p-30f},
    {0x1.f5b76p-3f, -0x1.b4dfc8p-29f},
    {0x1.6f6194p-2f, 0x1.e4defp-30f},
    {0x1.dac67p-2f, 0x1.586ed4p-28f},
    {0x1.1e00bap-1f, 0x1.7bdfd6p-26f},
    {0x1.4978fap-1f, 0x1.934f7p-28f},
    {0x1.700a7cp-1f, 0x1.5e118cp-27f},
    {0x1.921fb6p-1f, -0x1.777a5cp-26f},
};

// atan(t) for t = t.hi + t.lo in [2^−26, 1], as float-float: atan(t) = atan(c) + atan(u) with c the
// nearest eighth and u = (t − c)/(1 + t·c), |u| ≤ 1/16, where four terms of the series suffice.
FloatFloat atan_kernel(FloatFloat t) {
    // 16·t is exact, so t lies in [c − 1/16, c + 1/16) and t.hi − c is exact.
    const int k = (static_cast<int>(t.hi * 16.0f) + 1) >> 1;
    FloatFloat u = t;
    if (k > 0) {
        const Real c = static_cast<Real>(k) * 0.125f;
        const FloatFloat num = two_sum(t.hi - c, t.lo);
        const FloatFloat tc = two_prod(t.hi, c);
        FloatFloat den = fast_two_sum(1.0f, tc.hi);
        den.lo = den.lo + (tc.lo + t.lo * c);
        const Real q = num.hi / den.hi;
        const FloatFloat qd = two_prod(q, den.hi);
        u = fast_two_sum(q, (((num.hi - qd.hi) - qd.lo) + num.lo - q * den.lo) / den.hi);
    }
    const Real z = u.hi * u.hi;
    const Real poly = -1.0f / 3.0f + z * (1.0f / 5.0f + z * (-1.0f / 7.0f + z * (1.0f / 9.0f)));
    const FloatFloat s = two_sum(ATAN_EIGHTHS[k].hi, u.hi);
    return fast_two_sum(s.hi, s.lo + (ATAN_EIGHTHS[k].lo + (u.lo + u.hi * z * poly)));
}

// c − θ rounded once.
Real minus(FloatFloat c, FloatFloat theta) {
    const FloatFloat s = two_sum(c.hi, -theta.hi);
    return s.hi + (s.lo + (c.lo - theta.lo));
}

// c + θ rounded once.
Real plus(FloatFloat c, FloatFloat theta) {
    const FloatFloat s = two_sum(c.hi, theta.hi);
    return s.hi + (s.lo + (c.lo + theta.lo));
}

// The angle of (±ax, ay) for finite, non-zero magnitudes, in (0, π).
Real finite_angle(Real ax, Real ay, bool x_negative) {
    const bool steep = ay > ax;
    Real a = steep ? ax : ay;
    Real b = steep ? ay : ax;
    const Real t_hi = a / b;
    FloatFloat theta{t_hi, 0.0f};
    // Below 2^−26, atan(t) rounds as t does.
    if (t_hi >= 0x1p-26f) {
        // Scaled by powers of two (exactly) so that the remainder below neither overflows nor
        // underflows.
        if (b > 0x1p100f) {
            a *= 0x1p-64f;
            b *= 0x1p-64f;
        } else if (b < 0x1p-60f) {
            a *= 0x1p64f;
            b *= 0x1p64f;
            if (b < 0x1p-60f) {
                a *= 0x1p64f;
                b *= 0x1p64f;
            }
        }
        const FloatFloat p = two_prod(t_hi, b);
        theta = atan_kernel({t_hi, ((a - p.hi) - p.lo) / b});
    }
    if (steep) return x_negative ? plus(PI_2, theta) : minus(PI_2, theta);
    return x_negative ? minus(PI_1, theta) : theta.hi;
}

}  // namespace

// Up to π/4 the kernels take |x| itself (the common case of a small turn); beyond, its reduction.

Real real_sin(Real x) {
    if (!std::isfinite(x)) return x - x;
    const Real ax = std::fabs(x);
    if (ax < TINY_ANGLE) return x;
    if (ax <= FRAC_PI_4) return std::copysign(sin_kernel<false>({ax, 0.0f}), x);
    const Reduced a = reduce(ax);
    // Only the kernel that the quadrant needs.
    const Real k = (a.quadrant & 1u) != 0 ? cos_kernel<true>(a.r) : sin_kernel<true>(a.r);
    return sin_of_quadrant(x, a.quadrant, k, k);
}

Real real_cos(Real x) {
    if (!std::isfinite(x)) return x - x;
    const Real ax = std::fabs(x);
    if (ax < TINY_ANGLE) return 1.0f;
    if (ax <= FRAC_PI_4) return cos_kernel<false>({ax, 0.0f});
    const Reduced a = reduce(ax);
    const Real k = (a.quadrant & 1u) != 0 ? sin_kernel<true>(a.r) : cos_kernel<true>(a.r);
    return cos_of_quadrant(a.quadrant, k, k);
}

SinCos real_sin_cos(Real x) {
    if (!std::isfinite(x)) return {x - x, x - x};
    const Real ax = std::fabs(x);
    if (ax < TINY_ANGLE) return {x, 1.0f};
    if (ax <= FRAC_PI_4) return {std::copysign(sin_kernel<false>({ax, 0.0f}), x), cos_kernel<false>({ax, 0.0f})};
    const Reduced a = reduce(ax);
    const Real sin_r = sin_kernel<true>(a.r);
    const Real cos_r = cos_kernel<true>(a.r);
    return {sin_of_quadrant(x, a.quadrant, sin_r, cos_r), cos_of_quadrant(a.quadrant, sin_r, cos_r)};
}

Real real_atan2(Real y, Real x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const Real ax = std::fabs(x);
    const Real ay = std::fabs(y);
    const bool x_negative = std::signbit(x);
    Real angle;
    if (ay == 0.0f) {
        angle = x_negative ? PI_1.hi : 0.0f;
    } else if (ax == 0.0f) {
        angle = PI_2.hi;
    } else if (std::isinf(ax)) {
        if (std::isinf(ay)) {
            angle = x_negative ? THREE_PI_4 : FRAC_PI_4;
        } else {
            angle = x_negative ? PI_1.hi : 0.0f;
        }
    } else if (std::isinf(ay)) {
        angle = PI_2.hi;
    } else {
        angle = finite_angle(ax, ay, x_negative);
    }
    return std::copysign(angle, y);
}

Real real_acos(Real x) {
    if (!(std::fabs(x) <= 1.0f)) return std::numeric_limits<Real>::quiet_NaN();
    // (1 − x)(1 + x) keeps the sine accurate next to ±1, where 1 − x² would cancel.
    return real_atan2(std::sqrt((1.0f - x) * (1.0f + x)), x);
}

SimdSinCos simd_sin_cos(SimdReal x) {
    const SimdReal ax = x.simd_abs();
    // NaN and infinities fail the test too: such lanes, and those past π/4, go one by one.
    if (!ax.simd_le(SimdReal::splat(FRAC_PI_4)).all()) {
        std::array<Real, 4> s{};
        std::array<Real, 4> c{};
        for (int i = 0; i < 4; ++i) {
            const SinCos sc = real_sin_cos(x.extract(i));
            s[i] = sc.sin;
            c[i] = sc.cos;
        }
        return {SimdReal::from_array(s), SimdReal::from_array(c)};
    }
    const FloatFloatOf<SimdReal> r{ax, SimdReal::zero()};
    const SimdBool tiny = ax.simd_lt(SimdReal::splat(TINY_ANGLE));
    return {SimdReal::select(tiny, x, sin_kernel<false>(r).simd_copysign(x)),
            SimdReal::select(tiny, SimdReal::splat(1.0f), cos_kernel<false>(r))};
}

}  // namespace vistel2d
