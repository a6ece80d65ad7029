/*
 * Writes an unrecoverable error to stderr with the file, line and column it came from, then
 * aborts. The index and equality helpers print their numbers into a fixed stack buffer and hand
 * that text to fatal.
 */
#include "vistel2d/src/utils/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace vistel2d {

void fatal(std::string_view message, std::source_location where) {
    // The %.*s form prints the view by its length, since a string_view need not end in a null.
    std::fprintf(stderr, "%.*s\n  at %s:%u:%u\n", static_cast<int>(message.size()), message.data(),
                 where.file_name(), static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()));
    // The flush comes first because abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

void fatal_index(std::size_t index, std::size_t len, std::source_location where) {
    char buf[128];
    // snprintf cuts the text at the buffer's size rather than writing past it.
    std::snprintf(buf, sizeof buf, "index out of bounds: the len is %zu but the index is %zu", len, index);
    fatal(buf, where);
}

void fatal_assert_eq(unsigned long long left, unsigned long long right, std::source_location where) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "assertion `left == right` failed\n  left: %llu\n right: %llu", left, right);
    fatal(buf, where);
}

}  // namespace vistel2d
