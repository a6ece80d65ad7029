#include "dravik2d/src/utils/flush_to_zero.hpp"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <xmmintrin.h>
#define DRAVIK2D_HAS_MXCSR 1
#endif

namespace dravik2d {

#ifdef DRAVIK2D_HAS_MXCSR
// MXCSR bit 15 flushes results to zero, bit 6 reads denormal operands as zero.
static constexpr std::uint32_t FTZ_DAZ = 0x8040;

FlushToZeroDenormalsAreZeroFlags FlushToZeroDenormalsAreZeroFlags::flush_denormal_to_zero() {
    const std::uint32_t saved = _mm_getcsr();
    _mm_setcsr(saved | FTZ_DAZ);
    return FlushToZeroDenormalsAreZeroFlags(saved);
}

FlushToZeroDenormalsAreZeroFlags::~FlushToZeroDenormalsAreZeroFlags() { _mm_setcsr(saved_); }

// MXCSR bits 0 to 5 are the sticky exception flags.
std::uint32_t floating_point_mode() { return _mm_getcsr() & ~std::uint32_t{0x3F}; }
#else
FlushToZeroDenormalsAreZeroFlags FlushToZeroDenormalsAreZeroFlags::flush_denormal_to_zero() {
    return FlushToZeroDenormalsAreZeroFlags(0);
}

FlushToZeroDenormalsAreZeroFlags::~FlushToZeroDenormalsAreZeroFlags() = default;

std::uint32_t floating_point_mode() { return 0; }
#endif

}  // namespace dravik2d
