/* A host driving one world through the C interface: a pyramid of boxes on a ground between two
 * walls, discs raining onto it and a pinned chain swinging from a fixed anchor. Prints the step
 * times of every second of simulated time, then says in a few sentences how the scene ended, and
 * can draw the final scene as an SVG picture.
 *   demo [STEPS] [--svg FILE]   (600 steps of 1/60 s by default: ten seconds)
 *   demo --help
 */
#define _POSIX_C_SOURCE 199309L

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <korvath2d.h>

enum { BOX = 0, DISC = 1 };
enum { PYRAMID_BASE = 20, CHAIN_LINKS = 16, DISC_WAVES = 10, DISCS_PER_WAVE = 40 };
enum { MAX_BODIES = 1024, MAX_PINS = CHAIN_LINKS };

/* What the host made: the library hands back ids and poses only, so the sizes are kept here. */
struct Body {
    int kind;
    double a, b; /* half-extents of a box; a is the radius of a disc */
    int fixed;
};
struct Pin {
    int body;      /* the first body of the pin */
    double ax, ay; /* the anchor in that body's frame */
};

static struct Body bodies[MAX_BODIES];
/* Ids count from 0 in creation order, so the last id + 1 is the number of bodies. */
static int body_count = 0;
static struct Pin pins[MAX_PINS];
static int pin_count = 0;

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

static int body(KvWorld* w, int kind, double x, double y, double a, double b, double mass, double friction,
                double restitution) {
    int32_t id = kv_body(w, (uint32_t)kind, x, y, a, b, mass, friction, restitution);
    if (id < 0 || id >= MAX_BODIES) {
        fprintf(stderr, "demo: a body was refused\n");
        exit(1);
    }
    bodies[id].kind = kind;
    bodies[id].a = a;
    bodies[id].b = b;
    bodies[id].fixed = mass == 0.0;
    body_count = (int)id + 1;
    return (int)id;
}

static void pin(KvWorld* w, int body_a, int body_b, double ax, double ay, double bx, double by) {
    if (kv_pin(w, (uint32_t)body_a, (uint32_t)body_b, ax, ay, bx, by) < 0 || pin_count == MAX_PINS) {
        fprintf(stderr, "demo: a pin was refused\n");
        exit(1);
    }
    pins[pin_count].body = body_a;
    pins[pin_count].ax = ax;
    pins[pin_count].ay = ay;
    ++pin_count;
}

/* A wave of discs in a row above the pyramid, each a little off the last. */
static void rain(KvWorld* w, int wave, int* discs) {
    int i;
    for (i = 0; i < DISCS_PER_WAVE; ++i) {
        double x = -12.0 + 0.6 * i + 0.05 * (wave % 3);
        discs[wave * DISCS_PER_WAVE + i] = body(w, DISC, x, 30.0, 0.25, 0.25, 0.2, 0.4, 0.3);
    }
}

/* The world point of a point (ax, ay) in a body's frame, placed by the body's pose. */
static void world_point(const double* poses, int body, double ax, double ay, double* x, double* y) {
    const double* pose = poses + 3 * body;
    double c = cos(pose[2]), s = sin(pose[2]);
    *x = pose[0] + c * ax - s * ay;
    *y = pose[1] + s * ax + c * ay;
}

/* The final scene, in world units (metres) inside a group that flips y upward, into f, which it
 * closes. */
static int write_svg(FILE* f, const double* poses) {
    const double pi = 3.14159265358979323846;
    const double scale = 20.0; /* pixels per metre */
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    int i;
    for (i = 0; i < body_count; ++i) {
        /* The half-extents of the body's bounding box at its angle. */
        const double* p = poses + 3 * i;
        double c = fabs(cos(p[2])), s = fabs(sin(p[2])), hx, hy;
        if (bodies[i].kind == DISC) {
            hx = hy = bodies[i].a;
        } else {
            hx = c * bodies[i].a + s * bodies[i].b;
            hy = s * bodies[i].a + c * bodies[i].b;
        }
        if (p[0] - hx < xmin) xmin = p[0] - hx;
        if (p[0] + hx > xmax) xmax = p[0] + hx;
        if (p[1] - hy < ymin) ymin = p[1] - hy;
        if (p[1] + hy > ymax) ymax = p[1] + hy;
    }
    xmin -= 1.0;
    xmax += 1.0;
    ymin -= 1.0;
    ymax += 1.0;
    fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    fprintf(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.2f %.2f\">\n",
            (xmax - xmin) * scale, (ymax - ymin) * scale, (xmax - xmin) * scale, (ymax - ymin) * scale);
    fprintf(f, "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n");
    fprintf(f, "<g transform=\"matrix(%g 0 0 %g %g %g)\" stroke=\"#333333\" stroke-width=\"0.04\">\n", scale, -scale,
            -xmin * scale, ymax * scale);
    for (i = 0; i < body_count; ++i) {
        const double* p = poses + 3 * i;
        const struct Body* b = &bodies[i];
        const char* fill = b->fixed ? "#777777" : b->kind == DISC ? "#e08a3c" : "#d9c49a";
        if (b->kind == DISC) {
            /* A radius drawn on each disc shows how far it turned. */
            fprintf(f, "<g transform=\"translate(%.4f %.4f) rotate(%.3f)\"><circle r=\"%.4f\" fill=\"%s\"/>"
                       "<line x2=\"%.4f\"/></g>\n",
                    p[0], p[1], p[2] * 180.0 / pi, b->a, fill, b->a);
        } else {
            fprintf(f, "<rect transform=\"translate(%.4f %.4f) rotate(%.3f)\" x=\"%.4f\" y=\"%.4f\" width=\"%.4f\" "
                       "height=\"%.4f\" fill=\"%s\"/>\n",
                    p[0], p[1], p[2] * 180.0 / pi, -b->a, -b->b, 2.0 * b->a, 2.0 * b->b, fill);
        }
    }
    for (i = 0; i < pin_count; ++i) {
        double x, y;
        world_point(poses, pins[i].body, pins[i].ax, pins[i].ay, &x, &y);
        fprintf(f, "<circle class=\"pin\" cx=\"%.4f\" cy=\"%.4f\" r=\"0.15\" fill=\"#1f4e9a\" stroke=\"none\"/>\n", x, y);
    }
    fprintf(f, "</g>\n</svg>\n");
    return fclose(f) == 0;
}

static void usage(FILE* out) {
    fprintf(out, "usage: demo [STEPS] [--svg FILE]\n"
                 "  STEPS       how many steps of 1/60 s to simulate (default 600: ten seconds)\n"
                 "  --svg FILE  also draw the final scene into FILE as an SVG picture\n");
}

/* A step count: decimal digits only, at most a billion. */
static int parse_steps(const char* s, int* steps) {
    long n = 0;
    if (*s == '\0') return 0;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') return 0;
        n = n * 10 + (*s - '0');
        if (n > 1000000000L) return 0;
    }
    *steps = (int)n;
    return 1;
}

int main(int argc, char** argv) {
    int steps = 600, have_steps = 0;
    const char* svg = NULL;
    KvWorld* w;
    int discs[DISC_WAVES * DISCS_PER_WAVE];
    int pyramid_first, pyramid_top, chain_anchor, chain_end, waves = 0;
    FILE* svg_file = NULL;
    int row, i, s;
    double window_ms = 0.0, window_max = 0.0, total_ms = 0.0;
    double start_x[MAX_BODIES], start_y[MAX_BODIES];
    double swing_min, swing_max, tip_x, tip_y, last_y[DISC_WAVES * DISCS_PER_WAVE];
    const double* poses;

    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--svg") == 0 && i + 1 < argc && svg == NULL) {
            svg = argv[++i];
        } else if (!have_steps && parse_steps(argv[i], &steps)) {
            have_steps = 1;
        } else {
            usage(stderr);
            return 2;
        }
    }
    /* Opened before the run, so that a path it cannot write is refused at once. */
    if (svg != NULL && (svg_file = fopen(svg, "w")) == NULL) {
        fprintf(stderr, "demo: cannot write %s\n", svg);
        return 1;
    }

    w = kv_create(0.0, -9.81, 1.0 / 60.0);
    if (w == NULL) {
        fprintf(stderr, "demo: the world was refused\n");
        return 1;
    }

    body(w, BOX, 0.0, -1.0, 60.0, 1.0, 0.0, 0.6, 0.0); /* ground, top at y = 0 */
    body(w, BOX, -45.0, 5.0, 0.5, 5.0, 0.0, 0.6, 0.0); /* walls that keep rolling discs on it */
    body(w, BOX, 45.0, 5.0, 0.5, 5.0, 0.0, 0.6, 0.0);
    pyramid_first = body_count;
    for (row = 0; row < PYRAMID_BASE; ++row) {
        for (i = 0; i < PYRAMID_BASE - row; ++i) {
            body(w, BOX, -10.0 + 1.05 * i + 0.525 * row, 0.5 + 1.0 * row, 0.5, 0.5, 1.0, 0.6, 0.0);
        }
    }
    pyramid_top = body(w, BOX, 0.0, PYRAMID_BASE + 0.5, 0.5, 0.5, 1.0, 0.6, 0.0);

    /* The chain starts level, pinned to a fixed anchor, and swings down; its tip is the far end of
     * the last link. */
    chain_anchor = chain_end = body(w, DISC, 20.0, 20.0, 0.2, 0.2, 0.0, 0.5, 0.0);
    for (i = 0; i < CHAIN_LINKS; ++i) {
        int link = body(w, BOX, 20.5 + i, 20.0, 0.5, 0.125, 1.0, 0.5, 0.0);
        pin(w, chain_end, link, i == 0 ? 0.0 : 0.5, 0.0, -0.5, 0.0);
        chain_end = link;
    }
    poses = kv_poses(w);
    for (i = 0; i < body_count; ++i) {
        start_x[i] = poses[3 * i];
        start_y[i] = poses[3 * i + 1];
    }
    world_point(poses, chain_end, 0.5, 0.0, &tip_x, &tip_y);
    swing_min = swing_max = tip_x;

    printf("steps       mean ms   max ms   bodies\n");
    for (s = 0; s < steps; ++s) {
        double start, ms;
        if (s % 30 == 0 && waves < DISC_WAVES) rain(w, waves++, discs);
        /* The buffer may move when a body is added, so it is fetched again after that. */
        poses = kv_poses(w);
        for (i = 0; i < waves * DISCS_PER_WAVE; ++i) last_y[i] = poses[3 * discs[i] + 1];
        start = now_ms();
        kv_step(w);
        ms = now_ms() - start;
        window_ms += ms;
        total_ms += ms;
        if (ms > window_max) window_max = ms;
        world_point(poses, chain_end, 0.5, 0.0, &tip_x, &tip_y);
        if (tip_x < swing_min) swing_min = tip_x;
        if (tip_x > swing_max) swing_max = tip_x;
        if ((s + 1) % 60 == 0 || s + 1 == steps) {
            int in_window = s % 60 + 1;
            printf("%4d-%-4d %9.3f %8.3f %8d\n", s + 1 - in_window, s, window_ms / in_window, window_max, body_count);
            window_ms = 0.0;
            window_max = 0.0;
        }
    }
    poses = kv_poses(w);

    printf("\n%d steps of %d bodies and %d joints in %.1f ms (%.3f ms per step)\n", steps, body_count, pin_count,
           total_ms, steps > 0 ? total_ms / steps : 0.0);
    {
        /* The pyramid stands while no box is more than half its size from where it was put. */
        int moved = 0, boxes = pyramid_top + 1 - pyramid_first;
        double farthest = 0.0;
        for (i = pyramid_first; i <= pyramid_top; ++i) {
            double d = hypot(poses[3 * i] - start_x[i], poses[3 * i + 1] - start_y[i]);
            if (d > farthest) farthest = d;
            if (d > 0.5) ++moved;
        }
        if (moved == 0) {
            printf("The pyramid stands: none of its %d boxes is more than %.2f m from where it was put.\n", boxes,
                   farthest);
        } else {
            printf("The pyramid has fallen: %d of its %d boxes are more than 0.5 m from where they were put.\n",
                   moved, boxes);
        }
    }
    if (waves > 0) {
        /* A disc lies on the ground when its lowest point is there, and still moves when it went
         * more than 1 cm in the last step; the rest lie on the pyramid or on other discs. */
        int count = waves * DISCS_PER_WAVE, ground = 0, moving = 0, below = 0;
        double left = 1e300, right = -1e300;
        for (i = 0; i < count; ++i) {
            double x = poses[3 * discs[i]], y = poses[3 * discs[i] + 1], r = bodies[discs[i]].a;
            if (y < -r) {
                ++below;
            } else if (steps > 0 && fabs(y - last_y[i]) > 0.01) {
                ++moving;
            } else if (y - r < 0.05) {
                ++ground;
                if (x < left) left = x;
                if (x > right) right = x;
            }
        }
        printf("Of the %d discs, %d lie on the ground", count, ground);
        if (ground > 0) printf(" between x = %.1f and %.1f m", left, right);
        printf(", %d on the pyramid or on other discs, and %d are still moving.\n",
               count - ground - moving - below, moving);
        if (below > 0) printf("%d discs fell through the ground.\n", below);
    }
    printf("The chain's tip swung between x = %.1f and %.1f m (its anchor is at x = %.1f m) and is now at "
           "(%.1f, %.1f).\n",
           swing_min, swing_max, poses[3 * chain_anchor], tip_x, tip_y);

    if (svg != NULL) {
        if (!write_svg(svg_file, poses)) {
            fprintf(stderr, "demo: could not write %s\n", svg);
            kv_free(w);
            return 1;
        }
        printf("The final scene is drawn in %s.\n", svg);
    }
    kv_free(w);
    return 0;
}
