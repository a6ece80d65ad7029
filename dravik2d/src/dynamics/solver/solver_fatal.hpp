#pragma once

#include <optional>
#include <string_view>

#include "dravik2d/src/data/handles.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

// The failure of a value that must be present (a manifold's body, a link's multibody).
inline constexpr std::string_view MISSING_VALUE = "called `Option::unwrap()` on a `None` value";

template <class T>
const T& expect_present(const std::optional<T>& value) {
    if (!value) vistel2d::fatal(MISSING_VALUE);
    return *value;
}

template <class Handle>
Handle expect_present(OptionalHandle<Handle> value) {
    if (!value) vistel2d::fatal(MISSING_VALUE);
    return *value;
}

template <class T>
T& expect_present(T* value) {
    if (value == nullptr) vistel2d::fatal(MISSING_VALUE);
    return *value;
}

}  // namespace dravik2d
