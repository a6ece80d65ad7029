#pragma once

#include <optional>
#include <ostream>
#include <utility>

#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {

// The error of a query on a pair of shapes that has no algorithm.
struct Unsupported {
    constexpr bool operator==(const Unsupported&) const = default;
};

// Honours the stream's width and alignment like any text.
inline std::ostream& operator<<(std::ostream& os, Unsupported) {
    return os << "query not supported between these shapes";
}

// The value of a query, or `Unsupported`.
template <class T>
class Result {
public:
    Result(Unsupported) {}
    Result(T value) : value_(std::move(value)) {}

    bool is_ok() const { return value_.has_value(); }
    bool is_unsupported() const { return !value_.has_value(); }
    explicit operator bool() const { return is_ok(); }

    const T& value() const& {
        if (!value_) fatal("The query is not supported for this pair of shapes.");
        return *value_;
    }
    T& value() & {
        if (!value_) fatal("The query is not supported for this pair of shapes.");
        return *value_;
    }
    T&& value() && {
        if (!value_) fatal("The query is not supported for this pair of shapes.");
        return std::move(*value_);
    }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    bool operator==(const Result&) const = default;

private:
    std::optional<T> value_;
};

// For queries whose success carries no value.
template <>
class Result<void> {
public:
    Result(Unsupported) : ok_(false) {}
    Result() : ok_(true) {}
    bool is_ok() const { return ok_; }
    bool is_unsupported() const { return !ok_; }
    explicit operator bool() const { return ok_; }

private:
    bool ok_;
};

}  // namespace vistel2d
