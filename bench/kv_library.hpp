#pragma once

// The twelve C functions of one library loaded by path, so that two libraries exporting the
// same names can be driven side by side in one process.

#include <dlfcn.h>

#include <optional>
#include <string>

#include "korvath2d/include/korvath2d.h"

namespace korvath2d::bench {

struct KvLibrary {
    std::string path;
    void* handle = nullptr;
    decltype(&kv_create) create = nullptr;
    decltype(&kv_free) free = nullptr;
    decltype(&kv_body) body = nullptr;
    decltype(&kv_pin) pin = nullptr;
    decltype(&kv_detach) detach = nullptr;
    decltype(&kv_impulse) impulse = nullptr;
    decltype(&kv_velocity) velocity = nullptr;
    decltype(&kv_remove) remove = nullptr;
    decltype(&kv_damping) damping = nullptr;
    decltype(&kv_release) release = nullptr;
    decltype(&kv_step) step = nullptr;
    decltype(&kv_poses) poses = nullptr;
};

namespace detail {

template <class Fn>
bool bind(void* handle, const char* name, Fn& out, std::string& error) {
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    if (out == nullptr) error = std::string("no symbol ") + name;
    return out != nullptr;
}

}  // namespace detail

// Loads `path` privately (its names do not serve later loads) and binds all twelve functions;
// on failure `error` says why and the library is unloaded again.
inline std::optional<KvLibrary> load_library(const std::string& path, std::string& error) {
    KvLibrary lib;
    lib.path = path;
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "dlopen failed";
        return std::nullopt;
    }
    using detail::bind;
    void* h = lib.handle;
    bool ok = bind(h, "kv_create", lib.create, error) && bind(h, "kv_free", lib.free, error) &&
              bind(h, "kv_body", lib.body, error) && bind(h, "kv_pin", lib.pin, error) &&
              bind(h, "kv_detach", lib.detach, error) && bind(h, "kv_impulse", lib.impulse, error) &&
              bind(h, "kv_velocity", lib.velocity, error) && bind(h, "kv_remove", lib.remove, error) &&
              bind(h, "kv_damping", lib.damping, error) && bind(h, "kv_release", lib.release, error) &&
              bind(h, "kv_step", lib.step, error) && bind(h, "kv_poses", lib.poses, error);
    if (!ok) {
        dlclose(h);
        return std::nullopt;
    }
    return lib;
}

}  // namespace korvath2d::bench
