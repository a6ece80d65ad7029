#pragma once

#include "vistel2d/src/math/simd_real.hpp"

namespace vistel2d {

struct SimdSinCos {
    SimdReal sin;
    SimdReal cos;
};

// `real_sin_cos` of each lane, to the bit; four small angles at the price of about one.
SimdSinCos simd_sin_cos(SimdReal x);

}  // namespace vistel2d
