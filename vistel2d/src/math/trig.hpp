#pragma once

#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

// The engine's own sine, cosine and arc tangent. C runtimes differ in the last bit of these on
// some inputs; these use float and integer arithmetic only, so one input gives the same bits on
// every platform. Each result is within one unit in the last place of the exact value.

// NaN for NaN and infinities. The argument is reduced exactly, however large.
Real real_sin(Real x);
Real real_cos(Real x);

struct SinCos {
    Real sin = 0.0f;
    Real cos = 1.0f;
};

// Both of one angle, for the price of one argument reduction; the same bits as the two above.
SinCos real_sin_cos(Real x);

// The angle of the point (x, y) in [−π, π], with the zeros, infinities and signs of IEEE 754's
// atan2: atan2(±0, −0) = ±π, atan2(±0, +0) = ±0, atan2(±∞, −∞) = ±3π/4, NaN for a NaN operand.
Real real_atan2(Real y, Real x);

// The angle in [0, π] whose cosine is x, from the arc tangent of (√((1 − x)(1 + x)), x); NaN for
// NaN and outside [−1, 1]. Within a few units in the last place.
Real real_acos(Real x);

}  // namespace vistel2d
