/* A host driving one world through the C interface: a pyramid of boxes on a ground between two
 * walls, discs raining onto it and a pinned chain swinging from a fixed anchor. Prints the step
 * times of every second of simulated time and, at the end, a summary of the poses.
 *   demo [STEPS]   (600 by default: ten seconds at 60 steps per second)
 */
#define _POSIX_C_SOURCE 199309L

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <korvath2d.h>

enum { BOX = 0, DISC = 1 };
enum { PYRAMID_BASE = 20, CHAIN_LINKS = 16, DISC_WAVES = 10, DISCS_PER_WAVE = 40 };

/* Ids count from 0 in creation order, so the last id + 1 is the number of bodies. */
static int body_count = 0;

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

static int body(KvWorld* w, int kind, double x, double y, double a, double b, double mass, double friction,
                double restitution) {
    int32_t id = kv_body(w, (uint32_t)kind, x, y, a, b, mass, friction, restitution);
    if (id < 0) {
        fprintf(stderr, "demo: a body was refused\n");
        exit(1);
    }
    body_count = (int)id + 1;
    return (int)id;
}

/* A wave of discs in a row above the pyramid, each a little off the last. */
static void rain(KvWorld* w, int wave, int* discs) {
    int i;
    for (i = 0; i < DISCS_PER_WAVE; ++i) {
        double x = -12.0 + 0.6 * i + 0.05 * (wave % 3);
        discs[wave * DISCS_PER_WAVE + i] = body(w, DISC, x, 30.0, 0.25, 0.25, 0.2, 0.4, 0.3);
    }
}

int main(int argc, char** argv) {
    int steps = argc > 1 ? atoi(argv[1]) : 600;
    KvWorld* w = kv_create(0.0, -9.81, 1.0 / 60.0);
    int discs[DISC_WAVES * DISCS_PER_WAVE];
    int pyramid_top, chain_end, joints = 0, waves = 0;
    int row, i, s, fallen = 0;
    double window_ms = 0.0, window_max = 0.0, total_ms = 0.0;
    const double* poses;

    if (w == NULL) {
        fprintf(stderr, "demo: the world was refused\n");
        return 1;
    }
    if (steps < 0) steps = 0;

    body(w, BOX, 0.0, -1.0, 60.0, 1.0, 0.0, 0.6, 0.0); /* ground, top at y = 0 */
    body(w, BOX, -45.0, 5.0, 0.5, 5.0, 0.0, 0.6, 0.0); /* walls that keep rolling discs on it */
    body(w, BOX, 45.0, 5.0, 0.5, 5.0, 0.0, 0.6, 0.0);
    for (row = 0; row < PYRAMID_BASE; ++row) {
        for (i = 0; i < PYRAMID_BASE - row; ++i) {
            body(w, BOX, -10.0 + 1.05 * i + 0.525 * row, 0.5 + 1.0 * row, 0.5, 0.5, 1.0, 0.6, 0.0);
        }
    }
    pyramid_top = body(w, BOX, 0.0, PYRAMID_BASE + 0.5, 0.5, 0.5, 1.0, 0.6, 0.0);

    /* The chain starts level, pinned to a fixed anchor, and swings down. */
    chain_end = body(w, DISC, 20.0, 20.0, 0.2, 0.2, 0.0, 0.5, 0.0);
    for (i = 0; i < CHAIN_LINKS; ++i) {
        int link = body(w, BOX, 20.5 + i, 20.0, 0.5, 0.125, 1.0, 0.5, 0.0);
        if (kv_pin(w, (uint32_t)chain_end, (uint32_t)link, i == 0 ? 0.0 : 0.5, 0.0, -0.5, 0.0) < 0) {
            fprintf(stderr, "demo: a pin was refused\n");
            return 1;
        }
        ++joints;
        chain_end = link;
    }

    printf("steps       mean ms   max ms   bodies\n");
    for (s = 0; s < steps; ++s) {
        double start, ms;
        if (s % 30 == 0 && waves < DISC_WAVES) rain(w, waves++, discs);
        start = now_ms();
        kv_step(w);
        ms = now_ms() - start;
        window_ms += ms;
        total_ms += ms;
        if (ms > window_max) window_max = ms;
        if ((s + 1) % 60 == 0 || s + 1 == steps) {
            int in_window = s % 60 + 1;
            printf("%4d-%-4d %9.3f %8.3f %8d\n", s + 1 - in_window, s, window_ms / in_window, window_max, body_count);
            window_ms = 0.0;
            window_max = 0.0;
        }
    }

    /* The buffer may move when a body is added, so it is read after the last one. */
    poses = kv_poses(w);
    for (i = 0; i < body_count; ++i) {
        if (poses[3 * i + 1] < -1.0) ++fallen;
    }
    printf("\n%d steps of %d bodies and %d joints in %.1f ms (%.3f ms per step)\n", steps, body_count, joints,
           total_ms, steps > 0 ? total_ms / steps : 0.0);
    printf("pyramid top   x %9.4f  y %9.4f  angle %8.4f\n", poses[3 * pyramid_top], poses[3 * pyramid_top + 1],
           poses[3 * pyramid_top + 2]);
    printf("chain end     x %9.4f  y %9.4f  angle %8.4f\n", poses[3 * chain_end], poses[3 * chain_end + 1],
           poses[3 * chain_end + 2]);
    if (waves > 0) {
        double low = poses[3 * discs[0] + 1], high = low;
        for (i = 0; i < waves * DISCS_PER_WAVE; ++i) {
            double y = poses[3 * discs[i] + 1];
            if (y < low) low = y;
            if (y > high) high = y;
        }
        printf("discs         %d, heights %.4f to %.4f\n", waves * DISCS_PER_WAVE, low, high);
    }
    printf("below ground  %d\n", fallen);
    kv_free(w);
    return 0;
}
