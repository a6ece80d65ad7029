/*
 * Fills the table from the linked library's functions once, on the first call to kv.
 */
#include "korvath2d/tests/kv_api.hpp"

namespace korvath2d::host {

const KvApi& kv() {
    static const KvApi api{kv_create, kv_free,     kv_body,   kv_pin,     kv_detach,  kv_impulse,
                           kv_velocity, kv_remove, kv_damping, kv_release, kv_step, kv_poses};
    return api;
}

}  // namespace korvath2d::host
