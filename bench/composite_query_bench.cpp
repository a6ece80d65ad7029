// Times ray casts and point projections on large composite shapes: a triangle mesh of a 300 × 300
// grid (179 400 triangles) and a polyline of 100 000 segments, 100 000 random queries each.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_support.hpp"
#include "vistel2d/src/shape/polyline.hpp"
#include "vistel2d/src/shape/trimesh.hpp"

using namespace vistel2d;

namespace {

using bench::Clock;
using bench::ms_since;
using bench::Rng;

constexpr int QUERIES = 100000;
constexpr std::uint32_t GRID = 300;
// Rays and points are drawn in a square of this side, which the grid's vertices (0 to 299,
// jittered) and the polyline's x range (0 to 300) both fill.
constexpr Real WORLD = 300.0f;

TriMesh grid_mesh(Rng& rng) {
    std::vector<Vec2> vertices;
    for (std::uint32_t j = 0; j < GRID; ++j) {
        for (std::uint32_t i = 0; i < GRID; ++i) {
            // Vertices are one unit apart and jittered by at most 0.3 each, so neighbours stay at
            // least 0.4 apart.
            vertices.push_back({static_cast<Real>(i) + rng.range(-0.3f, 0.3f), static_cast<Real>(j) + rng.range(-0.3f, 0.3f)});
        }
    }
    std::vector<TriangleIndices> triangles;
    for (std::uint32_t j = 0; j + 1 < GRID; ++j) {
        for (std::uint32_t i = 0; i + 1 < GRID; ++i) {
            // a is the cell's lower-left vertex in row-major order: for i = 1, j = 0 the cell's
            // triangles are {1, 2, 302} and {1, 302, 301}.
            const std::uint32_t a = j * GRID + i;
            // Every other cell stays open so that rays travel.
            if ((i + j) % 2 == 0) continue;
            triangles.push_back({a, a + 1, a + GRID + 1});
            triangles.push_back({a, a + GRID + 1, a + GRID});
        }
    }
    return TriMesh::new_(std::move(vertices), std::move(triangles));
}

Polyline wavy_polyline(Rng& rng) {
    std::vector<Vec2> vertices;
    // 100 001 vertices give 100 000 segments; x advances 0.003 per vertex, reaching 300 at the
    // last.
    for (int i = 0; i <= 100000; ++i) {
        const Real t = static_cast<Real>(i) * 0.003f;
        // y stays within 150 ± 122, inside the world square.
        vertices.push_back({t, 150.0f + 120.0f * std::sin(t * 0.21f) + rng.range(-2.0f, 2.0f)});
    }
    return Polyline(std::move(vertices));
}

template <class S>
void run(const char* name, const S& shape, Rng& rng) {
    std::vector<Ray> rays(QUERIES);
    std::vector<Vec2> points(QUERIES);
    // Queries are made before timing so that drawing them is not timed; points reach 20 beyond
    // each side, so some lie outside the shape.
    for (int q = 0; q < QUERIES; ++q) {
        const Vec2 from{rng.range(0.0f, WORLD), rng.range(0.0f, WORLD)};
        const Vec2 to{rng.range(0.0f, WORLD), rng.range(0.0f, WORLD)};
        rays[static_cast<std::size_t>(q)] = {from, (to - from).normalize()};
        points[static_cast<std::size_t>(q)] = {rng.range(-20.0f, WORLD + 20.0f), rng.range(-20.0f, WORLD + 20.0f)};
    }
    int hits = 0;
    auto t0 = Clock::now();
    // REAL_MAX sets no limit on the distance along the ray, so any hit counts.
    for (const Ray& ray : rays) hits += shape.cast_local_ray_and_get_normal(ray, REAL_MAX, true).has_value();
    const double ray_ms = ms_since(t0);
    double sum = 0.0;
    t0 = Clock::now();
    for (Vec2 p : points) sum += shape.distance_to_local_point(p, false);
    const double point_ms = ms_since(t0);
    std::printf("%s: %d ray casts with normal %.1f ms (%d hits), %d point distances %.1f ms (sum %.3g)\n", name,
                QUERIES, ray_ms, hits, QUERIES, point_ms, sum);
}

}  // namespace

int main() {
    // Mesh, polyline and both runs draw from this one generator in turn, so reordering these calls
    // changes every query.
    Rng rng(777u);
    const TriMesh mesh = grid_mesh(rng);
    const Polyline polyline = wavy_polyline(rng);
    run("mesh", mesh, rng);
    run("polyline", polyline, rng);
}
