#pragma once

#include <cstdint>

namespace dravik2d {

// Switches the processor's flush-to-zero and denormals-are-zero modes on for the guard's
// lifetime and then restores the floating-point mode the thread had before. A no-op where the
// processor has no such control register.
class FlushToZeroDenormalsAreZeroFlags {
public:
    [[nodiscard]] static FlushToZeroDenormalsAreZeroFlags flush_denormal_to_zero();
    ~FlushToZeroDenormalsAreZeroFlags();

    FlushToZeroDenormalsAreZeroFlags(const FlushToZeroDenormalsAreZeroFlags&) = delete;
    FlushToZeroDenormalsAreZeroFlags& operator=(const FlushToZeroDenormalsAreZeroFlags&) = delete;

private:
    explicit FlushToZeroDenormalsAreZeroFlags(std::uint32_t saved) : saved_(saved) {}

    std::uint32_t saved_;
};

// The thread's floating-point mode as the control register holds it (rounding, exception masks,
// flush-to-zero, denormals-are-zero), without the sticky exception flags that any arithmetic may
// raise, so that two readings compare equal while the mode is unchanged. 0 where the processor
// has no such register.
std::uint32_t floating_point_mode();

}  // namespace dravik2d
