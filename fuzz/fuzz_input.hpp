#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <type_traits>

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

// A digest of the calls an input decodes to: every value read, with what it was read as (a
// count, a range), and the name of every operation the driver makes of them. A regression input
// is stored with it, so that a change of the decoder that turns the input into another scene
// fails the input's replay instead of passing on a scene that no longer has the fault.
class CallDigest {
public:
    void add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) hash_ = (hash_ ^ ((v >> (8 * i)) & 0xffu)) * 0x100000001b3ull;
    }
    void add(double v) { add(std::bit_cast<std::uint64_t>(v)); }
    void add(std::string_view name) {
        for (const char c : name) hash_ = (hash_ ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ull;
        add(std::uint64_t{name.size()});
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// The digest of the last input a driver decoded in full, for the seeded driver's replay.
inline std::uint64_t last_call_digest = 0;

// Reads an input as a stream of choices; past its end every read gives 0, so any input decodes.
// Every read enters the digest of the calls.
class FuzzInput {
public:
    explicit FuzzInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    ~FuzzInput() { last_call_digest = digest_.value(); }
    FuzzInput(const FuzzInput&) = delete;
    FuzzInput& operator=(const FuzzInput&) = delete;

    bool exhausted() const { return at_ >= bytes_.size(); }

    // The driver names each operation it makes.
    void note(std::string_view operation) { digest_.add(operation); }

    std::uint8_t byte() { return noted('B', take()); }
    std::uint32_t u32() { return noted('U', take_u32()); }
    std::uint64_t u64() { return noted('Q', take_u64()); }
    bool flag() { return noted('F', (take() & 1) != 0); }
    // True about once in n reads.
    bool one_in(unsigned n) { return below(n) == 0; }
    // 0 .. n - 1 (n ≥ 1).
    std::size_t below(std::size_t n) {
        digest_.add(std::uint64_t{n});
        return noted('b', n <= 256 ? take() % n : take_u32() % n);
    }
    // Uniform in [0, 1).
    double unit() { return noted('1', take_unit()); }
    double uniform(double lo, double hi) {
        digest_.add(lo);
        digest_.add(hi);
        return noted('u', lo + (hi - lo) * take_unit());
    }
    // Log-uniform in [lo, hi] (both positive): sizes, masses and speeds span their whole range.
    double log_uniform(double lo, double hi) {
        digest_.add(lo);
        digest_.add(hi);
        return noted('L', lo * std::pow(hi / lo, take_unit()));
    }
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
        return noted('X', pick < std::size(table) ? table[pick] : std::bit_cast<double>(u64()));
    }

private:
    std::uint8_t take() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint32_t take_u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | take();
        return v;
    }
    std::uint64_t take_u64() {
        const std::uint64_t high = take_u32();
        return (high << 32) | take_u32();
    }
    double take_unit() { return double(take_u32()) / 4294967296.0; }

    // A value read, with the kind of read, into the digest.
    template <class T>
    T noted(char kind, T value) {
        digest_.add(std::uint64_t(static_cast<unsigned char>(kind)));
        if constexpr (std::is_floating_point_v<T>) {
            digest_.add(double(value));
        } else {
            digest_.add(std::uint64_t(value));
        }
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    CallDigest digest_;
};

}  // namespace korvath_fuzz
