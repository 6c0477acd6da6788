// Joining duplicate vertices on a mesh the size 3DS meshes reach: 65,535
// vertices, three of its own per triangle, every position shared by the
// corners of up to six triangles (as exporters that split every face write).
// Target: well under 100 ms per join.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "converter/import/model.h"
#include "converter/import/smoothing.h"

namespace {

constexpr uint32_t kVertices = 65535;
constexpr uint32_t kTriangles = kVertices / 3;

struct SplitGrid {
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<TriangleLink> links;
    Mesh mesh{};
    Model model{};

    SplitGrid() : vertices(kVertices), triangles(kTriangles), links(3 * kTriangles) {
        // A bumpy grid surface, two triangles per cell, each with its own three vertices.
        const uint32_t cells_per_row = 128;
        uint32_t t = 0;
        for (uint32_t cell = 0; t < kTriangles; ++cell) {
            double x = cell % cells_per_row, y = cell / cells_per_row;
            const double corners[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
            for (int half = 0; half < 2 && t < kTriangles; ++half, ++t) {
                for (int k = 0; k < 3; ++k) {
                    double px = x + corners[half][k][0], py = y + corners[half][k][1];
                    vertices[3 * t + k] =
                        Vertex{px, py, 0.25 * ((int(px) * 7 + int(py) * 3) % 5), 0, 0, nullptr};
                    triangles[t].corner_vertices[k] = &vertices[3 * t + k];
                }
            }
        }
        mesh.vertices = vertices.data();
        mesh.triangles = triangles.data();
        mesh.vertex_count = kVertices;
        mesh.triangle_count = kTriangles;
        model.mesh_count = 1;
        model.meshes = &mesh;
        model.vertex_count = kVertices;
        model.triangle_count = kTriangles;
        model.vertices = vertices.data();
        model.triangles = triangles.data();
    }

    // The lists as the 3DS reader leaves them: one link per corner, newest first.
    void relink() {
        for (Vertex& v : vertices)
            v.triangles = nullptr;
        for (uint32_t t = 0; t < kTriangles; ++t) {
            for (int k = 0; k < 3; ++k) {
                Vertex* v = triangles[t].corner_vertices[k];
                links[3 * t + k] = TriangleLink{&triangles[t], v->triangles};
                v->triangles = &links[3 * t + k];
            }
        }
    }
};

void BM_JoinDuplicateVertices(benchmark::State& state) {
    SplitGrid grid;
    // The join prints its progress line; keep it off the benchmark's report.
    std::fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (auto _ : state) {
        state.PauseTiming();
        grid.relink();
        state.ResumeTiming();
        join_duplicate_vertices(&grid.model);
        benchmark::ClobberMemory();
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    state.counters["vertices/s"] =
        benchmark::Counter(double(kVertices) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JoinDuplicateVertices)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
