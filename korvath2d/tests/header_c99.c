/* Compiled as strict C99 with warnings as errors: the host header must stay plain C, and each
 * function must keep its exact signature (a changed one no longer converts to its pointer). */
#include "korvath2d.h"

typedef KvWorld* (*CreateFn)(double, double, double);
typedef void (*FreeFn)(KvWorld*);
typedef int32_t (*BodyFn)(KvWorld*, uint32_t, double, double, double, double, double, double, double);
typedef int32_t (*PinFn)(KvWorld*, uint32_t, uint32_t, double, double, double, double);
typedef bool (*DetachFn)(KvWorld*, uint32_t);
typedef bool (*ImpulseFn)(KvWorld*, uint32_t, double, double, double, double);
typedef bool (*VelocityFn)(KvWorld*, uint32_t, double, double);
typedef bool (*RemoveFn)(KvWorld*, uint32_t);
typedef bool (*DampingFn)(KvWorld*, uint32_t, double);
typedef bool (*ReleaseFn)(KvWorld*, uint32_t, double);
typedef void (*StepFn)(KvWorld*);
typedef const double* (*PosesFn)(KvWorld*);

/* The C side reads the one-byte truth value and the 32-bit ids as the library writes them. */
typedef char bool_is_one_byte[sizeof(bool) == 1 ? 1 : -1];
typedef char ids_are_32_bits[sizeof(int32_t) == 4 && sizeof(uint32_t) == 4 ? 1 : -1];

struct KvFunctions {
    CreateFn create;
    FreeFn free;
    BodyFn body;
    PinFn pin;
    DetachFn detach;
    ImpulseFn impulse;
    VelocityFn velocity;
    RemoveFn remove;
    DampingFn damping;
    ReleaseFn release;
    StepFn step;
    PosesFn poses;
};

const struct KvFunctions kv_header_check = {
    kv_create, kv_free, kv_body, kv_pin, kv_detach, kv_impulse,
    kv_velocity, kv_remove, kv_damping, kv_release, kv_step, kv_poses,
};
