/*
 * Ends the process on fatal errors. Each helper formats its numbers into a fixed stack buffer and
 * passes the text to fatal, which prints the message and source location to stderr, flushes and
 * aborts.
 */
#include "vistel2d/src/base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace vistel2d {

void fatal(std::string_view message, std::source_location where) {
    std::fprintf(stderr, "%.*s\n  at %s:%u:%u\n", static_cast<int>(message.size()), message.data(),
                 where.file_name(), static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()));
    // Flushed before abort so that a buffered message is not lost.
    std::fflush(stderr);
    std::abort();
}

void fatal_index(std::size_t index, std::size_t len, std::source_location where) {
    char buf[128];
    // snprintf cuts off a message longer than the buffer rather than writing past it.
    std::snprintf(buf, sizeof buf, "index out of bounds: the len is %zu but the index is %zu", len, index);
    fatal(buf, where);
}

void fatal_slice_end(std::size_t end, std::size_t len, std::source_location where) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "range end index %zu out of range for slice of length %zu", end, len);
    fatal(buf, where);
}

void fatal_assert_eq(unsigned long long left, unsigned long long right, std::source_location where) {
    char l[32];
    char r[32];
    // Each side is written in decimal, and 32 bytes hold the 20 digits of any unsigned long long.
    std::snprintf(l, sizeof l, "%llu", left);
    std::snprintf(r, sizeof r, "%llu", right);
    fatal_assert_eq_text(l, r, where);
}

void fatal_assert_eq_text(std::string_view left, std::string_view right, std::source_location where) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "assertion `left == right` failed\n  left: %.*s\n right: %.*s",
                  static_cast<int>(left.size()), left.data(), static_cast<int>(right.size()), right.data());
    fatal(buf, where);
}

}  // namespace vistel2d
