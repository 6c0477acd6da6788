// Joining duplicate vertices on a mesh the size 3DS meshes reach: 65,535
// vertices, three of its own per triangle, every position shared by the
// corners of up to six triangles (as exporters that split every face write).
// Target: well under 100 ms per join. A second case joins the meshes of the
// corpus bunny (about 208,000 vertices in meshes of up to 65,535) as loaded.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/driver/settings.h"
#include "converter/import/model.h"
#include "converter/import/reader_3ds.h"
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

// The converter prints progress lines; keep them off the benchmark's report.
class QuietStdout {
  public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

  private:
    int saved_;
};

void BM_JoinDuplicateVertices(benchmark::State& state) {
    SplitGrid grid;
    QuietStdout quiet;
    for (auto _ : state) {
        state.PauseTiming();
        grid.relink();
        state.ResumeTiming();
        join_duplicate_vertices(&grid.model);
        benchmark::ClobberMemory();
    }
    state.counters["vertices/s"] =
        benchmark::Counter(double(kVertices) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JoinDuplicateVertices)->Unit(benchmark::kMillisecond);

void BM_JoinDuplicateVerticesBunny(benchmark::State& state) {
    std::string source = TOOLSET_SHARED_DIR "/corpus/perf/bunny_69k.3ds";
    if (!std::filesystem::exists(source)) {
        state.SkipWithError("corpus model not found");
        return;
    }
    // Settings for the load: untransformed positions, no joining yet.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("jdv_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    FILE* ini = std::fopen((dir / "BRICKCAST FE.ini").string().c_str(), "wb");
    std::fputs("[main]\r\nmodel_scaler=1\r\nsgn=1\r\njdv=0\r\nmaterials=1\r\ntextures=0\r\n", ini);
    std::fclose(ini);
    init_settings_paths();
    std::snprintf(program_dir, sizeof program_dir, "%s/", dir.string().c_str());
    std::snprintf(ini_path, sizeof ini_path, "%s/BRICKCAST FE.ini", dir.string().c_str());

    QuietStdout quiet;
    Model model{};
    TextureCache cache{};
    bool loaded = load_3ds(source.c_str(), &cache, &model);
    std::filesystem::remove_all(dir);
    if (!loaded) {
        state.SkipWithError("corpus model did not load");
        return;
    }
    // The lists as loaded, restored before every join.
    std::vector<TriangleLink*> heads(model.vertex_count);
    for (uint32_t i = 0; i < model.vertex_count; ++i)
        heads[i] = model.vertices[i].triangles;
    std::vector<std::pair<TriangleLink*, TriangleLink*>> nexts;
    for (TriangleLink* head : heads)
        for (TriangleLink* l = head; l; l = l->next)
            nexts.emplace_back(l, l->next);
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t i = 0; i < model.vertex_count; ++i)
            model.vertices[i].triangles = heads[i];
        for (auto& [link, next] : nexts)
            link->next = next;
        state.ResumeTiming();
        join_duplicate_vertices(&model);
        benchmark::ClobberMemory();
    }
    state.counters["vertices/s"] =
        benchmark::Counter(double(model.vertex_count) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JoinDuplicateVerticesBunny)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
