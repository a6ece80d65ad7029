#pragma once

// The twelve C functions as a table, so that one source drives the library linked in, a library
// loaded by path (the benchmark) or the Windows DLL loaded at run time.

#include <type_traits>

#include "korvath2d/include/korvath2d.h"

namespace korvath2d::host {

struct KvApi {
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

// Binds every function by its exported name through `lookup` (name -> address, null when
// absent: dlsym, GetProcAddress). False when one is missing, `missing` naming it.
template <class Lookup>
bool bind_kv_api(KvApi& api, Lookup&& lookup, const char*& missing) {
    auto bind = [&](const char* name, auto& out) {
        out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(lookup(name));
        if (out == nullptr) missing = name;
        return out != nullptr;
    };
    return bind("kv_create", api.create) && bind("kv_free", api.free) && bind("kv_body", api.body) &&
           bind("kv_pin", api.pin) && bind("kv_detach", api.detach) && bind("kv_impulse", api.impulse) &&
           bind("kv_velocity", api.velocity) && bind("kv_remove", api.remove) && bind("kv_damping", api.damping) &&
           bind("kv_release", api.release) && bind("kv_step", api.step) && bind("kv_poses", api.poses);
}

// The table the C interface tests run on: the library linked in, or on Windows the DLL beside the
// program. Each program links one definition.
const KvApi& kv();

}  // namespace korvath2d::host
