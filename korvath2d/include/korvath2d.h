/* korvath2d: a 2D rigid-body world driven through twelve C functions.
 *
 * Ids. kv_body and kv_pin hand out dense 32-bit ids in creation order, bodies and joints
 * counted apart, each from 0. An id is never reused: after kv_remove or kv_detach every
 * later call on it fails. A body id is live from kv_body until kv_remove.
 *
 * Refusals. A refused call changes nothing and returns NULL (kv_create), -1 (kv_body, kv_pin)
 * or false; there is no message saying which value it refused. "Not finite" below means NaN,
 * infinite, or beyond the float range (magnitude above 3.4028235e38), since every number is
 * narrowed to a float; "positive" means positive once narrowed, so above about 7e-46.
 *   kv_create:   gx, gy or dt not finite; dt not positive.
 *   kv_body:     x, y, a, b, mass, friction or restitution not finite; a or b not positive
 *                (b also for a disc, which does not use it); mass below 0; friction below 0;
 *                kind other than 0 and 1; restitution below 0 or above 1.
 *   kv_pin:      body_a or body_b not live; body_a equal to body_b; ax, ay, bx or by not finite.
 *   kv_detach:   a joint id never handed out, or a joint already gone (detached, or removed
 *                with one of its bodies).
 *   kv_impulse:  body not live; ix, iy, px or py not finite.
 *   kv_velocity: body not live; vx or vy not finite.
 *   kv_remove:   body not live.
 *   kv_damping:  body not live; damping not finite or below 0.
 *   kv_release:  body not live; mass not finite or not positive; a body that already moves
 *                (made with a mass, released before, or given a velocity by kv_velocity).
 *
 * Units. Lengths in metres, masses in kilograms, times in seconds, angles in radians
 * (counter-clockwise); velocities, impulses and gravity follow from these. The built-in
 * tolerances are set for metres: the sleep speeds below, and 1 mm of overlap that contacts leave
 * uncorrected, which is not the depth at rest: a box or disc resting on the ground sits 1.28 mm
 * into it.
 *
 * Time step. dt is the length of one step in seconds: 1.0 / 60 for sixty steps a second, not 60.
 * Any finite dt > 0 is taken, but with dt of 2 s or more every body that starts at rest falls
 * asleep in the first step (one step already lasts the 2 s that sleep asks for) and stays where
 * it is until something wakes it; nothing says so.
 *
 * Body kinds for kv_body: 0 is a box of half-extents (a, b); 1 is a disc of radius a (b must
 * still be positive). A mass of 0 makes a fixed body.
 *
 * Materials. Friction is the Coulomb coefficient: a contact's sideways impulse is at most friction
 * times its pushing impulse. Restitution in [0, 1] is the share of the approach speed that a
 * contact gives back as separation speed: 0 does not bounce; a contact that persists from the step
 * before bounces only with 1. Where two bodies touch, each of the two values is the mean of theirs.
 * Restitution 1 does not keep a bounce's height: a contact that is still below the surface keeps
 * its separation speed while it rises out, which adds height, and a contact that starts a step
 * within the 2 mm before touching gives back the approach speed less the speed that closes that gap
 * in a quarter step, which takes height. A disc of radius 0.5 m and restitution 1 dropped with its
 * centre at 5 m onto a ground of restitution 1 climbs at dt 1/60: its centre peaks at 5.08 m after
 * the first bounce (its height above the ground up 1.8 %) and at 5.83 m after the twentieth. At
 * dt 1/240 sixteen of its first twenty bounces climb 0.08 to 0.72 % of their height and four lose
 * (0.14, 0.19, 21 and 32 %). Over 501 drops from 5.000 to 5.050 m at dt 1/240 the first bounce
 * keeps 0.64 of its height at worst (its contact step starting 1.94 mm short of the ground), and
 * 27 of the 501 keep less than 0.95.
 *
 * Pins. kv_pin holds two anchors together, but not rigidly: each substep solves a pin afresh,
 * without the impulse the substep before found (no warm start), so a pin gives under load.
 * A slack chain of twenty 1 m links of 1 kg between two fixed anchors stretches by up to 1.6 m
 * in all with a 100 kg weight hung from its middle (0.34 m with 10 kg); pinned neighbours whose
 * masses differ tenfold or more stretch alike. Small links spin faster than the step follows: a
 * chain of forty 0.05 m links pinned to a fixed anchor and released level whips its fastest link
 * round at 579 to 796 rad/s at dt 1/60 (links of 0.01 to 1 kg), against 407 to 428 rad/s at
 * dt 1/240; with 0.1 m links it is 178 to 185 rad/s at dt 1/60, less than at dt 1/240, as with
 * longer links. As a rule of thumb keep the masses of pinned neighbours within a factor of 10 and
 * links not much smaller than 0.1 m.
 *
 * Sleeping. A moving body falls asleep, its velocity zeroed, once it and every moving body that
 * contacts and pins link it to have stayed slower than 0.4 m/s and 0.5 rad/s for 2 s; it then
 * costs nothing until woken: by an awake body touching it, by kv_impulse, kv_velocity or
 * kv_release on it, or by a pin made or taken away on it.
 *
 * Numbers. The engine computes in 32-bit floats and narrows every number to one. A positive
 * mass that narrows below the smallest normal float, 1.1754944e-38 (to 0 included; kv_release
 * refuses that one), makes a moving body of mass 0: gravity, impulses and contacts leave it
 * where it is, it keeps a velocity kv_velocity gives it, and other bodies meet it as they meet
 * a fixed one. Gravity pulls with the force gravity times mass, and a mass whose inverse is at
 * most 1e-20 counts as 0 there: a body of about 1e20 kg or more does not fall (1e38 kg under
 * 9.81 m/s^2 stays where it is, with finite poses), while impulses and contacts still move it by
 * its inverse mass. Below that mass, a weight (mass times gravity) beyond the float range,
 * 3.4e38 N, which takes a gravity beyond 3.4e18 m/s^2, makes poses that are not finite at the
 * first step. So does an impulse that gives a body a speed (impulse / mass) or a spin (its moment
 * about the centre / the body's moment of inertia) beyond 3.4e38: for a 1 m box of 1 kg (moment
 * of inertia 1/6 kg m^2) a moment of 6e37 N m s does it and 5e37 does not; for a 1 m box of
 * 3e-36 kg, a normal float, 1000 N s at its edge does it. Any finite place or speed is taken: far
 * from the origin, places are only as fine as a float is there (some seven significant digits),
 * and bodies collide at that fineness; no place or speed makes a step fail or linger, but a body
 * carried beyond the float range (3.4e38) gets poses that are not finite.
 *
 * Poses. kv_poses returns three doubles per body id: x, y and the angle in radians. The
 * world owns the buffer; kv_step rewrites it in place. The pointer stays valid until the next
 * kv_body (which may grow and move it) or kv_free. A removed body keeps its last pose. Before
 * the first body the buffer is empty: kv_poses returns NULL.
 *
 * A world is used by one thread at a time; separate worlds are independent.
 */
#ifndef KORVATH2D_H
#define KORVATH2D_H

#include <stdbool.h>
#include <stdint.h>

/* KORVATH2D_BUILD is defined only while building the library itself. */
#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(KORVATH2D_BUILD)
#    define KV_API __declspec(dllexport)
#  else
#    define KV_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define KV_API __attribute__((visibility("default")))
#else
#  define KV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque: the host only holds the pointer. */
typedef struct KvWorld KvWorld;

/* A new world with gravity (gx, gy) and time step dt > 0 (see Time step); NULL when refused. */
KV_API KvWorld* kv_create(double gx, double gy, double dt);
/* Releases the world and everything in it; NULL does nothing. Freeing a world twice is undefined,
 * as it is with free(). */
KV_API void kv_free(KvWorld* world);

/* Adds a body with one collider at (x, y), unrotated; mass >= 0 in kg, friction >= 0 and
 * restitution in [0, 1] (see Materials). Returns its id, or -1. */
KV_API int32_t kv_body(KvWorld* world, uint32_t kind, double x, double y, double a, double b, double mass,
                       double friction, double restitution);
/* Pins two different bodies at local anchors (ax, ay) of body_a and (bx, by) of body_b; the two no
 * longer collide with each other (see Pins). Returns the joint id, or -1. */
KV_API int32_t kv_pin(KvWorld* world, uint32_t body_a, uint32_t body_b, double ax, double ay, double bx,
                      double by);
/* Removes a joint; false when it is unknown or already gone. */
KV_API bool kv_detach(KvWorld* world, uint32_t joint);

/* Applies the impulse (ix, iy), in kg m/s, at the world point (px, py); no effect on a fixed body. */
KV_API bool kv_impulse(KvWorld* world, uint32_t body, double ix, double iy, double px, double py);
/* Sets the linear velocity, in m/s; a fixed body becomes one that moves at that velocity, unaffected by
 * gravity and contacts. */
KV_API bool kv_velocity(KvWorld* world, uint32_t body, double vx, double vy);
/* Removes the body with its collider and every joint attached to it. */
KV_API bool kv_remove(KvWorld* world, uint32_t body);
/* Sets the linear and angular damping d >= 0, in 1/s: each step divides the body's velocity and
 * spin by 1 + d * dt, so they decay about like exp(-d t). New bodies have 0. Wakes nothing. */
KV_API bool kv_damping(KvWorld* world, uint32_t body, double damping);
/* Turns a fixed body into a moving one of the given mass > 0; false for a body that already moves. */
KV_API bool kv_release(KvWorld* world, uint32_t body, double mass);

/* Advances the world by one time step and writes every live body's pose. */
KV_API void kv_step(KvWorld* world);
/* The pose buffer; see above for its layout and lifetime. */
KV_API const double* kv_poses(KvWorld* world);

#ifdef __cplusplus
}
#endif

#endif /* KORVATH2D_H */
