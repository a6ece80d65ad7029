#pragma once

#include <cstddef>
#include <source_location>
#include <string_view>

namespace vistel2d {

// Ends the process on a broken precondition or invariant: prints the fixed message and the
// source location to stderr, then aborts. Nothing ever unwinds into a host.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

// Ends the process with an index-out-of-bounds message naming the length and the index.
[[noreturn]] void fatal_index(std::size_t index, std::size_t len,
                              std::source_location where = std::source_location::current());

// Ends the process: a slice ending at `end` was taken from a list of `len` elements.
[[noreturn]] void fatal_slice_end(std::size_t end, std::size_t len,
                                  std::source_location where = std::source_location::current());

// Bounds-checked element access for reads the engine treats as fatal when out of range.
template <class Container>
constexpr decltype(auto) checked_at(Container& c, std::size_t i,
                                    std::source_location where = std::source_location::current()) {
    if (i >= c.size()) fatal_index(i, c.size(), where);
    return c[i];
}

// Equality assertion: ends the process reporting both sides when they differ.
[[noreturn]] void fatal_assert_eq(unsigned long long left, unsigned long long right,
                                  std::source_location where = std::source_location::current());
// The same for values already written as text (vectors, points).
[[noreturn]] void fatal_assert_eq_text(std::string_view left, std::string_view right,
                                       std::source_location where = std::source_location::current());

}  // namespace vistel2d

// Checks an invariant the code keeps itself (never a precondition a caller can break): without
// NDEBUG a broken one is fatal with `message`; with NDEBUG (Release) the check is compiled out, its
// condition not even evaluated, so that hot loops pay nothing for it. Specified fatal errors go
// through `fatal` in every build.
#ifdef NDEBUG
#define VISTEL2D_DEBUG_ASSERT(condition, message) static_cast<void>(sizeof((condition) ? true : false))
#else
#define VISTEL2D_DEBUG_ASSERT(condition, message) \
    ((condition) ? static_cast<void>(0) : ::vistel2d::fatal(message))
#endif
