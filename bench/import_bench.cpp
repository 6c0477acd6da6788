// Reading and preparing whole models: load_3ds on the two high-polygon models
// of the shared corpus (both passes, transforms, bounds, spannings, triangle
// frames and smoothing), in the process: the figures leave out start-up and exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "converter/driver/settings.h"
#include "converter/import/reader_3ds.h"
#include "bench/quiet_console.h"

namespace {

// A settings folder of the benchmark's own: default axes, smoothing groups
// on, no texture search.
void use_bench_settings() {
    static bool done = false;
    if (done) return;
    done = true;
    char pattern[] = "/tmp/import-bench-XXXXXX";
    std::string dir = mkdtemp(pattern);
    FILE* ini = std::fopen((dir + "/BRICKCAST FE.ini").c_str(), "wb");
    std::fputs("[main]\r\nmodel_scaler=1\r\nflip_x=1\r\nswap_xy=1\r\nflip_y=0\r\nflip_z=0\r\n"
               "swap_yz=0\r\nswap_zx=0\r\nestimate_origin=0\r\nsgn=1\r\nmaterials=1\r\n"
               "textures=1\r\njdv=0\r\n",
               ini);
    std::fclose(ini);
    std::snprintf(program_dir, sizeof program_dir, "%s/", dir.c_str());
    std::snprintf(ini_path, sizeof ini_path, "%s/BRICKCAST FE.ini", dir.c_str());
}

void load_model(benchmark::State& state, const char* name) {
    const std::string path = std::string(TOOLSET_SHARED_DIR) + "/corpus/perf/" + name;
    if (access(path.c_str(), R_OK) != 0) {
        state.SkipWithError(("no " + path).c_str());
        return;
    }
    use_bench_settings();
    uint64_t triangles = 0;
    {
        QuietConsole quiet;
        for (auto _ : state) {
            Model model{};
            TextureCache cache{};
            if (!load_3ds(path.c_str(), &cache, &model)) {
                state.SkipWithError("load failed");
                break;
            }
            triangles += model.triangle_count;
            state.PauseTiming();
            release_3ds_model(&model, &cache);
            state.ResumeTiming();
        }
    }
    state.counters["triangles_per_second"] =
        benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
}

} // namespace

// Wall time, and as CPU time that of every thread of the process: the load
// shares its passes out over the cores, and a second core touches the arrays'
// pages while the file is parsed. The process as a whole, start to exit, is
// measured against the floor program by brickcast_process_bench.
BENCHMARK_CAPTURE(load_model, bunny_69k, "bunny_69k.3ds")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(load_model, ogre_124k, "ogre_124k.3ds")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

BENCHMARK_MAIN();
