#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace korvath_fuzz {

// Ends the run with a message: a finding. The fuzzer (or the seeded driver's handler) reports the
// input that led here.
[[noreturn]] inline void fail(const char* what, const char* detail = "") {
    std::fprintf(stderr, "fuzz finding: %s%s%s\n", what, detail[0] != '\0' ? ": " : "", detail);
    std::fflush(stderr);
    std::abort();
}

// With KORVATH_FUZZ_TRACE set, the drivers print each call they make, to reduce a finding by hand.
inline bool tracing() {
    static const bool on = std::getenv("KORVATH_FUZZ_TRACE") != nullptr;
    return on;
}
#define FUZZ_TRACE(...)                                  \
    do {                                                 \
        if (::korvath_fuzz::tracing()) {                 \
            std::fprintf(stderr, __VA_ARGS__);           \
            std::fputc('\n', stderr);                    \
        }                                                \
    } while (false)

// Reads an input as a stream of choices; past its end every read gives 0, so any input decodes.
class FuzzInput {
public:
    explicit FuzzInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool exhausted() const { return at_ >= bytes_.size(); }

    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    std::uint64_t u64() { return (std::uint64_t{u32()} << 32) | u32(); }
    bool flag() { return (byte() & 1) != 0; }
    // True about once in n reads.
    bool one_in(unsigned n) { return below(n) == 0; }
    // 0 .. n - 1 (n ≥ 1).
    std::size_t below(std::size_t n) { return n <= 256 ? byte() % n : u32() % n; }
    // Uniform in [0, 1).
    double unit() { return double(u32()) / 4294967296.0; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // Log-uniform in [lo, hi] (both positive): sizes, masses and speeds span their whole range.
    double log_uniform(double lo, double hi) { return lo * std::pow(hi / lo, unit()); }
    // As `log_uniform`, with a random sign.
    double signed_log_uniform(double lo, double hi) { return flag() ? log_uniform(lo, hi) : -log_uniform(lo, hi); }

    // A value a careless or hostile host might pass: zeros, subnormals, the edges of float range,
    // huge finite doubles, infinities, NaN, or any bit pattern.
    double extreme() {
        static constexpr double table[] = {
            0.0,    -0.0,    0x1p-150, 0x1p-149, 1.4e-45, 1e-40,   1.17549435e-38, 1e-30, 1e-20, -1e-20,
            1e20,   -1e20,   1e30,     -1e30,    3e38,    -3e38,   3.4028234e38,   3.5e38, 1e39,  1e300,
            -1e300, HUGE_VAL, -HUGE_VAL, NAN,    -1.0,    2.0,     1e15,           -1e15,  1e10,  -1e10,
        };
        const std::size_t pick = below(std::size(table) + 1);
        return pick < std::size(table) ? table[pick] : std::bit_cast<double>(u64());
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace korvath_fuzz
