#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace vistel2d {

template <class Signature>
class FunctionRef;

// Non-owning reference to a callable object: two words, no allocation. It is valid only while
// the callable it refers to lives, so it suits callbacks that are called during one call and not
// kept. The callable is called through a non-const path, so mutable lambdas work.
template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f) noexcept  // NOLINT: implicit on purpose, as for a function parameter
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              auto& callable = *static_cast<std::remove_reference_t<F>*>(object);
              if constexpr (std::is_void_v<R>) {
                  std::invoke(callable, std::forward<Args>(args)...);
              } else {
                  return std::invoke(callable, std::forward<Args>(args)...);
              }
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace vistel2d
