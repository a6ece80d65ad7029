// The native methods of io.korvath.physics.World2D: each forwards to the kv_ function of the same
// role. The generated header declares them, so a signature that drifts from the Java class fails
// to compile. Java holds a world as a long handle, which the bridge looks up among the worlds it
// made and has not destroyed: any other long is refused before it reaches the C functions.

#include <jni.h>

#include <cstdint>
#include <optional>

#include "bridge/src/live_worlds.hpp"
#include "io_korvath_physics_World2D.h"
#include "korvath2d/include/korvath2d.h"

namespace {

using korvath2d::bridge::LiveWorld;

// Ids pass through unchanged: a negative int names no body and is refused like any unknown id.
std::uint32_t id_of(jint id) { return static_cast<std::uint32_t>(id); }

void throw_new(JNIEnv* env, const char* class_name, const char* message) {
    jclass type = env->FindClass(class_name);
    // A failed lookup leaves its own exception pending.
    if (type != nullptr) env->ThrowNew(type, message);
}

// The world behind a live handle; for any other (0 from a refused create, a destroyed world, a
// made-up number) IllegalStateException is pending and the answer is none.
std::optional<LiveWorld> live(JNIEnv* env, jlong handle) {
    std::optional<LiveWorld> found = korvath2d::bridge::find_world(handle);
    if (!found) throw_new(env, "java/lang/IllegalStateException", "no live world: never made, refused or destroyed");
    return found;
}

KvWorld* world_of(JNIEnv* env, jlong handle) {
    const std::optional<LiveWorld> found = live(env, handle);
    return found ? found->world : nullptr;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_io_korvath_physics_World2D_create(JNIEnv*, jclass, jdouble gx, jdouble gy, jdouble dt) {
    KvWorld* world = kv_create(gx, gy, dt);
    return world == nullptr ? 0 : korvath2d::bridge::add_world(world);
}

// A handle that is not live (0, destroyed already, made up) is left alone.
JNIEXPORT void JNICALL Java_io_korvath_physics_World2D_destroy(JNIEnv*, jclass, jlong handle) {
    if (const std::optional<KvWorld*> world = korvath2d::bridge::remove_world(handle)) kv_free(*world);
}

JNIEXPORT jint JNICALL Java_io_korvath_physics_World2D_body(JNIEnv* env, jclass, jlong handle, jboolean ball,
                                                            jdouble x, jdouble y, jdouble a, jdouble b,
                                                            jdouble mass, jdouble friction, jdouble restitution) {
    KvWorld* world = world_of(env, handle);
    if (world == nullptr) return -1;
    const std::int32_t id = kv_body(world, ball, x, y, a, b, mass, friction, restitution);
    if (id >= 0) korvath2d::bridge::note_body(handle, id);
    return id;
}

JNIEXPORT jint JNICALL Java_io_korvath_physics_World2D_pin(JNIEnv* env, jclass, jlong handle, jint body_a,
                                                           jint body_b, jdouble ax, jdouble ay, jdouble bx,
                                                           jdouble by) {
    KvWorld* world = world_of(env, handle);
    return world == nullptr ? -1 : kv_pin(world, id_of(body_a), id_of(body_b), ax, ay, bx, by);
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_detach(JNIEnv* env, jclass, jlong handle, jint joint) {
    KvWorld* world = world_of(env, handle);
    return world != nullptr && kv_detach(world, id_of(joint));
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_impulse(JNIEnv* env, jclass, jlong handle, jint body,
                                                                   jdouble ix, jdouble iy, jdouble px, jdouble py) {
    KvWorld* world = world_of(env, handle);
    return world != nullptr && kv_impulse(world, id_of(body), ix, iy, px, py);
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_velocity(JNIEnv* env, jclass, jlong handle, jint body,
                                                                    jdouble vx, jdouble vy) {
    KvWorld* world = world_of(env, handle);
    return world != nullptr && kv_velocity(world, id_of(body), vx, vy);
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_remove(JNIEnv* env, jclass, jlong handle, jint body) {
    KvWorld* world = world_of(env, handle);
    return world != nullptr && kv_remove(world, id_of(body));
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_damping(JNIEnv* env, jclass, jlong handle, jint body,
                                                                   jdouble damping) {
    KvWorld* world = world_of(env, handle);
    return world != nullptr && kv_damping(world, id_of(body), damping);
}

JNIEXPORT jboolean JNICALL Java_io_korvath_physics_World2D_release(JNIEnv* env, jclass, jlong handle, jint body,
                                                                   jdouble mass) {
    KvWorld* world = world_of(env, handle);
    return world != nullptr && kv_release(world, id_of(body), mass);
}

JNIEXPORT void JNICALL Java_io_korvath_physics_World2D_step(JNIEnv* env, jclass, jlong handle) {
    if (KvWorld* world = world_of(env, handle)) kv_step(world);
}

// The pose buffer holds three doubles per body created, which the C interface cannot tell: the
// bridge's own count bounds the copy, so no count reads past the buffer.
JNIEXPORT void JNICALL Java_io_korvath_physics_World2D_poses(JNIEnv* env, jclass, jlong handle, jdoubleArray out,
                                                             jint count) {
    const std::optional<LiveWorld> found = live(env, handle);
    if (!found) return;
    if (out == nullptr) {
        throw_new(env, "java/lang/NullPointerException", "no array for the poses");
        return;
    }
    if (std::int64_t{count} > std::int64_t{3} * found->bodies) {
        throw_new(env, "java/lang/IllegalArgumentException", "more poses asked than three per body of the world");
        return;
    }
    if (count < 0 || count > env->GetArrayLength(out)) {
        throw_new(env, "java/lang/ArrayIndexOutOfBoundsException", "the pose count does not fit the array");
        return;
    }
    // Before the first body the buffer may have no address at all.
    if (count > 0) env->SetDoubleArrayRegion(out, 0, count, kv_poses(found->world));
}

}  // extern "C"
