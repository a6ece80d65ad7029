// The native methods of io.korvath.physics.World2D: each forwards to the kv_ function of the same
// role. The generated header declares them, so a signature that drifts from the Java class fails
// to compile. The world pointer travels through Java as a long.

#include <jni.h>

#include <cstdint>

#include "bridge/src/body_counts.hpp"
#include "io_korvath_physics_World2D.h"
#include "korvath2d/include/korvath2d.h"

namespace {

using korvath2d::bridge::body_count;

KvWorld* world_of(jlong world) { return reinterpret_cast<KvWorld*>(static_cast<std::intptr_t>(world)); }

// Ids pass through unchanged: a negative int names no body and is refused like any unknown id.
std::uint32_t id_of(jint id) { return static_cast<std::uint32_t>(id); }

void throw_new(JNIEnv* env, const char* class_name, const char* message) {
    jclass type = env->FindClass(class_name);
    // A failed lookup leaves its own exception pending.
    if (type != nullptr) env->ThrowNew(type, message);
}

// 0 is what a refused create answers; the C functions would take it as a null world.
bool usable(JNIEnv* env, jlong world) {
    if (world != 0) return true;
    throw_new(env, "java/lang/IllegalStateException", "no world: its creation was refused");
    return false;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_io_korvath_physics_World2D_create(JNIEnv*, jclass, jdouble gx, jdouble gy, jdouble dt) {
    KvWorld* world = kv_create(gx, gy, dt);
    if (world != nullptr) korvath2d::bridge::track_world(world);
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(world));
}

JNIEXPORT void JNICALL Java_io_korvath_physics_World2D_destroy(JNIEnv*, jclass, jlong world) {
    if (world == 0) return;
    korvath2d::bridge::forget_world(world_of(world));
    kv_free(world_of(world));
}

JNIEXPORT jint JNICALL Java_io_korvath_physics_World2D_body(JNIEnv* env, jclass, jlong world, jboolean ball,
                                                            jdouble x, jdouble y, jdouble a, jdouble b,
                                                            jdouble mass, jdouble friction, jdouble restitution) {
    if (!usable(env, world)) return -1;
    std::int32_t id = kv_body(world_of(world), ball, x, y, a, b, mass, friction, restitution);
    if (id >= 0) korvath2d::bridge::note_body(world_of(world), id);
    return id;
}

JNIEXPORT jint JNICALL Java_io_korvath_physics_World2D_pin(JNIEnv* env, jclass, jlong world, jint body_a,
                                                           jint body_b, jdouble ax, jdouble ay, jdouble bx,
                                                           jdouble by) {
    if (!usable(env, world)) return -1;
    return kv_pin(world_of(world), id_of(body_a), id_of(body_b), ax, ay, bx, by);
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_detach(JNIEnv* env, jclass, jlong world, jint joint) {
    return usable(env, world) && kv_detach(world_of(world), id_of(joint));
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_impulse(JNIEnv* env, jclass, jlong world, jint body,
                                                                   jdouble ix, jdouble iy, jdouble px, jdouble py) {
    return usable(env, world) && kv_impulse(world_of(world), id_of(body), ix, iy, px, py);
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_velocity(JNIEnv* env, jclass, jlong world, jint body,
                                                                    jdouble vx, jdouble vy) {
    return usable(env, world) && kv_velocity(world_of(world), id_of(body), vx, vy);
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_remove(JNIEnv* env, jclass, jlong world, jint body) {
    return usable(env, world) && kv_remove(world_of(world), id_of(body));
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_damping(JNIEnv* env, jclass, jlong world, jint body,
                                                                   jdouble damping) {
    return usable(env, world) && kv_damping(world_of(world), id_of(body), damping);
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_release(JNIEnv* env, jclass, jlong world, jint body,
                                                                   jdouble mass) {
    return usable(env, world) && kv_release(world_of(world), id_of(body), mass);
}

JNIEXPORT void JNICALL Java_io_korvath_physics_World2D_step(JNIEnv* env, jclass, jlong world) {
    if (usable(env, world)) kv_step(world_of(world));
}

// The pose buffer holds three doubles per body created, which the C interface cannot tell: the
// bridge's own count bounds the copy, so no count reads past the buffer.
JNIEXPORT void JNICALL Java_io_korvath_physics_World2D_poses(JNIEnv* env, jclass, jlong world, jdoubleArray out,
                                                             jint count) {
    if (!usable(env, world)) return;
    if (out == nullptr) {
        throw_new(env, "java/lang/NullPointerException", "no array for the poses");
        return;
    }
    if (std::int64_t{count} > std::int64_t{3} * body_count(world_of(world))) {
        throw_new(env, "java/lang/IllegalArgumentException", "more poses asked than three per body of the world");
        return;
    }
    if (count < 0 || count > env->GetArrayLength(out)) {
        throw_new(env, "java/lang/ArrayIndexOutOfBoundsException", "the pose count does not fit the array");
        return;
    }
    // Before the first body the buffer may have no address at all.
    if (count > 0) env->SetDoubleArrayRegion(out, 0, count, kv_poses(world_of(world)));
}

}  // extern "C"
