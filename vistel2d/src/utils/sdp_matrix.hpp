#pragma once

#include <type_traits>

#include "vistel2d/src/math/mat3.hpp"
#include "vistel2d/src/math/simd_real.hpp"

namespace vistel2d {

// A symmetric 3×3 matrix stored by its upper triangle, over `Real` or over four lanes.
template <class N>
struct SdpMatrix3 {
    static_assert(std::is_same_v<N, Real> || std::is_same_v<N, SimdReal>);
    using Vector = std::conditional_t<std::is_same_v<N, Real>, Vec3, SimdVec3>;

    N m11, m12, m13, m22, m23, m33;

    static SdpMatrix3 zero() {
        const N z = zero_value();
        return {z, z, z, z, z, z};
    }

    // The inverse; a zero determinant gives the zero matrix (lane by lane in the four-lane form).
    SdpMatrix3 inverse() const {
        const N k11 = m22 * m33 - m23 * m23;
        const N k12 = m12 * m33 - m23 * m13;
        const N k13 = m23 * m12 - m22 * m13;
        const N det = m11 * k11 - m12 * k12 + m13 * k13;

        if constexpr (std::is_same_v<N, Real>) {
            if (det == 0.0f) return zero();
            return unchecked_adjugate_over(k11, k12, k13, det);
        } else {
            const SimdBool invertible = det.simd_ne(SimdReal::zero());
            // The lanes with a zero determinant divide by zero; the mask throws those away.
            SdpMatrix3 r = unchecked_adjugate_over(k11, k12, k13, det);
            const SimdReal z = SimdReal::zero();
            return {SimdReal::select(invertible, r.m11, z), SimdReal::select(invertible, r.m12, z),
                    SimdReal::select(invertible, r.m13, z), SimdReal::select(invertible, r.m22, z),
                    SimdReal::select(invertible, r.m23, z), SimdReal::select(invertible, r.m33, z)};
        }
    }

    Vector transform_vector(const Vector& v) const {
        return {m11 * v.x + m12 * v.y + m13 * v.z, m12 * v.x + m22 * v.y + m23 * v.z,
                m13 * v.x + m23 * v.y + m33 * v.z};
    }

    // M·M, itself symmetric.
    SdpMatrix3 squared() const {
        return {m11 * m11 + m12 * m12 + m13 * m13, m11 * m12 + m12 * m22 + m13 * m23,
                m11 * m13 + m12 * m23 + m13 * m33, m12 * m12 + m22 * m22 + m23 * m23,
                m12 * m13 + m22 * m23 + m23 * m33, m13 * m13 + m23 * m23 + m33 * m33};
    }

private:
    static N zero_value() {
        if constexpr (std::is_same_v<N, Real>) {
            return 0.0f;
        } else {
            return SimdReal::zero();
        }
    }

    SdpMatrix3 unchecked_adjugate_over(N k11, N k12, N k13, N det) const {
        return {k11 / det,
                -k12 / det,
                k13 / det,
                (m11 * m33 - m13 * m13) / det,
                (m13 * m12 - m23 * m11) / det,
                (m11 * m22 - m12 * m12) / det};
    }
};

}  // namespace vistel2d
