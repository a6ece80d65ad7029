#include "vistel2d/src/bounding_volume/simd_aabb.hpp"

#include <array>
#include <limits>

#include "vistel2d/src/types/ray.hpp"

namespace vistel2d {

SimdRay SimdRay::splat(const Ray& ray) {
    return {SimdVec2::splat(ray.origin.x, ray.origin.y), SimdVec2::splat(ray.dir.x, ray.dir.y)};
}

SimdAabb SimdAabb::from(const std::array<Aabb, 4>& b) {
#if VISTEL2D_SIMD_SSE2
    // Each box is one register (mins.x, mins.y, maxs.x, maxs.y): the lanes are its transpose.
    static_assert(sizeof(Aabb) == 4 * sizeof(Real));
    __m128 r0 = _mm_loadu_ps(&b[0].mins.x);
    __m128 r1 = _mm_loadu_ps(&b[1].mins.x);
    __m128 r2 = _mm_loadu_ps(&b[2].mins.x);
    __m128 r3 = _mm_loadu_ps(&b[3].mins.x);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {{SimdReal{r0}, SimdReal{r1}}, {SimdReal{r2}, SimdReal{r3}}};
#else
    return {{SimdReal::new_(b[0].mins.x, b[1].mins.x, b[2].mins.x, b[3].mins.x),
             SimdReal::new_(b[0].mins.y, b[1].mins.y, b[2].mins.y, b[3].mins.y)},
            {SimdReal::new_(b[0].maxs.x, b[1].maxs.x, b[2].maxs.x, b[3].maxs.x),
             SimdReal::new_(b[0].maxs.y, b[1].maxs.y, b[2].maxs.y, b[3].maxs.y)}};
#endif
}

Aabb SimdAabb::extract(int i) const {
    if (i < 0 || i > 3) fatal_index(static_cast<std::size_t>(i), 4);
    return {{mins.x.extract(i), mins.y.extract(i)}, {maxs.x.extract(i), maxs.y.extract(i)}};
}

void SimdAabb::replace(int i, const Aabb& b) {
    if (i < 0 || i > 3) fatal_index(static_cast<std::size_t>(i), 4);
    mins.x.replace(i, b.mins.x);
    mins.y.replace(i, b.mins.y);
    maxs.x.replace(i, b.maxs.x);
    maxs.y.replace(i, b.maxs.y);
}

namespace {

constexpr Real INF = std::numeric_limits<Real>::infinity();

// The lanes in order 0..3, a lane that is not a number being left out: a box holding a NaN (a
// part at a NaN pose) must not take the boxes of its neighbours with it. The reduction starts
// from the value that never wins (+∞ for the least, −∞ for the greatest), against which a NaN
// lane compares false; an infinite answer may also mean that no lane was a number, and then the
// answer is the last lane, as a NaN.
#if VISTEL2D_SIMD_SSE2
// The same reduction in two steps over pairs: min(a, b) of SSE keeps b unless a is strictly less,
// so each step keeps the earlier lane among equal values (+0 and -0), as the loop in order does.
// NaN lanes enter as the start value, which never wins.
template <bool Least>
Real lanes_reduce(const SimdReal& v) {
    const __m128 start = _mm_set1_ps(Least ? INF : -INF);
    const __m128 nan = _mm_cmpunord_ps(v.v, v.v);
    const __m128 w = _mm_or_ps(_mm_and_ps(nan, start), _mm_andnot_ps(nan, v.v));
    auto pick = [](__m128 later, __m128 earlier) { return Least ? _mm_min_ps(later, earlier) : _mm_max_ps(later, earlier); };
    const __m128 pairs = pick(_mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 3, 0, 1)), w);
    const Real r = _mm_cvtss_f32(pick(_mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 0, 3, 2)), pairs));
    return r == (Least ? INF : -INF) && _mm_movemask_ps(nan) == 0xF ? v.to_array()[3] : r;
}

Real lanes_min(const SimdReal& v) { return lanes_reduce<true>(v); }
Real lanes_max(const SimdReal& v) { return lanes_reduce<false>(v); }
#else
bool no_number(const std::array<Real, 4>& a) { return a[0] != a[0] && a[1] != a[1] && a[2] != a[2] && a[3] != a[3]; }

Real lanes_min(const SimdReal& v) {
    const auto a = v.to_array();
    Real r = INF;
    for (int i = 0; i < 4; ++i) r = a[i] < r ? a[i] : r;
    return r == INF && no_number(a) ? a[3] : r;
}

Real lanes_max(const SimdReal& v) {
    const auto a = v.to_array();
    Real r = -INF;
    for (int i = 0; i < 4; ++i) r = a[i] > r ? a[i] : r;
    return r == -INF && no_number(a) ? a[3] : r;
}
#endif

}  // namespace

Aabb SimdAabb::to_merged_aabb() const {
#if VISTEL2D_SIMD_SSE2
    // Without a NaN lane, the four reductions run side by side on the transpose, the greatest
    // taken as the least of the negated values (the same lane wins, so the same bits come back).
    const __m128 nan = _mm_or_ps(_mm_cmpunord_ps(mins.x.v, mins.y.v), _mm_cmpunord_ps(maxs.x.v, maxs.y.v));
    if (_mm_movemask_ps(nan) == 0) [[likely]] {
        const __m128 sign = _mm_set1_ps(-0.0f);
        __m128 c0 = mins.x.v;
        __m128 c1 = mins.y.v;
        __m128 c2 = _mm_xor_ps(maxs.x.v, sign);
        __m128 c3 = _mm_xor_ps(maxs.y.v, sign);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        // Lane by lane, as the reduction over pairs: (0 against 1) against (2 against 3), the
        // earlier kept among equal values.
        const __m128 r = _mm_min_ps(_mm_min_ps(c3, c2), _mm_min_ps(c1, c0));
        const __m128 neg = _mm_xor_ps(r, sign);
        const auto lanes = SimdReal{r}.to_array();
        const auto negated = SimdReal{neg}.to_array();
        return {{lanes[0], lanes[1]}, {negated[2], negated[3]}};
    }
#endif
    return {{lanes_min(mins.x), lanes_min(mins.y)}, {lanes_max(maxs.x), lanes_max(maxs.y)}};
}

void SimdAabb::dilate_by_factor(SimdReal factor) {
    SimdBool valid = mins.x.simd_le(maxs.x);
    SimdReal dx = maxs.x * factor - mins.x * factor;
    SimdReal dy = maxs.y * factor - mins.y * factor;
    SimdReal zero = SimdReal::zero();
    dx = SimdReal::select(valid, dx, zero);
    dy = SimdReal::select(valid, dy, zero);
    mins = {mins.x - dx, mins.y - dy};
    maxs = {maxs.x + dx, maxs.y + dy};
}

SimdAabb SimdAabb::transform_by(const SimdIso2& m) const {
    SimdVec2 c = m.transform_point(center());
    SimdVec2 h = half_extents();
    SimdReal ac = m.cos.simd_abs();
    SimdReal as = m.sin.simd_abs();
    SimdVec2 nh{ac * h.x + as * h.y, as * h.x + ac * h.y};
    return {c - nh, c + nh};
}

namespace {

template <int Lane>
SimdAabb splat_lane(const SimdAabb& b) {
    return {{b.mins.x.splat_lane<Lane>(), b.mins.y.splat_lane<Lane>()},
            {b.maxs.x.splat_lane<Lane>(), b.maxs.y.splat_lane<Lane>()}};
}

}  // namespace

std::array<SimdBool, 4> SimdAabb::intersects_permutations(const SimdAabb& o) const {
    return {splat_lane<0>(*this).intersects(o), splat_lane<1>(*this).intersects(o),
            splat_lane<2>(*this).intersects(o), splat_lane<3>(*this).intersects(o)};
}

SimdReal SimdAabb::distance_to_local_point(const SimdVec2& p) const {
    SimdReal zero = SimdReal::zero();
    SimdReal dx = (mins.x - p.x).simd_max(p.x - maxs.x).simd_max(zero);
    SimdReal dy = (mins.y - p.y).simd_max(p.y - maxs.y).simd_max(zero);
    return (dx * dx + dy * dy).simd_sqrt();
}

SimdReal SimdAabb::distance_to_origin() const {
    SimdReal zero = SimdReal::zero();
    SimdReal dx = mins.x.simd_max(-maxs.x).simd_max(zero);
    SimdReal dy = mins.y.simd_max(-maxs.y).simd_max(zero);
    return (dx * dx + dy * dy).simd_sqrt();
}

std::pair<SimdBool, SimdReal> SimdAabb::cast_local_ray(const SimdRay& ray, SimdReal max_toi) const {
    SimdReal zero = SimdReal::zero();
    SimdReal one = SimdReal::splat(1.0f);
    SimdReal lo = SimdReal::splat(-REAL_MAX);
    SimdReal hi = SimdReal::splat(REAL_MAX);

    SimdBool x_zero = ray.dir.x.simd_eq(zero);
    SimdBool y_zero = ray.dir.y.simd_eq(zero);
    SimdReal inv_x = one / ray.dir.x;
    SimdReal inv_y = one / ray.dir.y;
    SimdReal tx1 = SimdReal::select(x_zero, lo, (mins.x - ray.origin.x) * inv_x);
    SimdReal tx2 = SimdReal::select(x_zero, hi, (maxs.x - ray.origin.x) * inv_x);
    SimdReal ty1 = SimdReal::select(y_zero, lo, (mins.y - ray.origin.y) * inv_y);
    SimdReal ty2 = SimdReal::select(y_zero, hi, (maxs.y - ray.origin.y) * inv_y);

    SimdReal tnear = tx1.simd_min(tx2).simd_max(zero);
    SimdReal tfar = max_toi.simd_min(tx1.simd_max(tx2));
    SimdBool x_ok = tnear.simd_le(tfar);
    tnear = tnear.simd_max(ty1.simd_min(ty2));
    tfar = tfar.simd_min(ty1.simd_max(ty2));
    SimdBool y_ok = tnear.simd_le(tfar);

    SimdBool x_in = mins.x.simd_le(ray.origin.x) & ray.origin.x.simd_le(maxs.x);
    SimdBool y_in = mins.y.simd_le(ray.origin.y) & ray.origin.y.simd_le(maxs.y);
    SimdBool x_accepts = (x_zero & x_in) | ((!x_zero) & x_ok);
    SimdBool y_accepts = (y_zero & y_in) | ((!y_zero) & y_ok);
    return {x_accepts & y_accepts, tnear};
}

std::ostream& operator<<(std::ostream& os, const SimdAabb& b) {
    auto mx = b.mins.x.to_array(), my = b.mins.y.to_array(), Mx = b.maxs.x.to_array(), My = b.maxs.y.to_array();
    os << "SimdAabb { mins: [";
    for (int i = 0; i < 4; ++i) os << (i ? ", " : "") << "[" << mx[i] << ", " << my[i] << "]";
    os << "], maxs: [";
    for (int i = 0; i < 4; ++i) os << (i ? ", " : "") << "[" << Mx[i] << ", " << My[i] << "]";
    return os << "] }";
}

}  // namespace vistel2d
