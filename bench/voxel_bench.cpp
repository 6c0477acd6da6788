// The voxel compiler on the two high-polygon models of the shared corpus at
// voxel_resolution 255: grid set-up, scan conversion of every section along
// the three axes, span encoding and the VXL and HVA bytes (built in memory;
// the disk is not part of the measure). Loading is measured by import_bench.
//
// High-quality mode accumulates a slab of rows at a time, so its peak memory
// is the model plus a few slabs, not a cell for every point of the grid.
// peak_rss_mb is the process's peak resident size so far (getrusage), so run
// one benchmark per process (--benchmark_filter) for a clean figure. Times
// are wall times and the CPU column counts every thread of the process: the
// compiler uses every core in the CPU mask (see converter/README.md), so
// `taskset -c 0` measures it on one. Compare two builds by running them in
// turn, several times each, under the same load (bench/README.md). The whole
// program is measured by brickcast_process_bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "converter/driver/run_sequence.h"
#include "converter/driver/settings.h"
#include "converter/import/reader_3ds.h"
#include "converter/import/scene_link.h"
#include "converter/import/smoothing.h"
#include "converter/viewer/craft.h"
#include "converter/voxel/compile_voxels.h"
#include "converter/voxel/hva_writer.h"
#include "converter/voxel/surface_sampling.h"
#include "bench/quiet_console.h"

namespace {

std::string program_folder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p(path);
    return p.substr(0, p.rfind('/'));
}

// A program folder of the benchmark's own: its settings file and copies of
// the palette and normals tables the build puts beside the programs.
void use_bench_settings() {
    static bool done = false;
    if (done) return;
    done = true;
    char pattern[] = "/tmp/voxel-bench-XXXXXX";
    static std::string dir = mkdtemp(pattern);
    std::atexit([] { std::filesystem::remove_all(dir); });
    FILE* ini = std::fopen((dir + "/BRICKCAST FE.ini").c_str(), "wb");
    std::fputs("[main]\r\nmodel_scaler=1\r\nflip_x=0\r\nswap_xy=0\r\nflip_y=0\r\nflip_z=0\r\n"
               "swap_yz=0\r\nswap_zx=0\r\nestimate_origin=1\r\nsgn=1\r\nmaterials=1\r\n"
               "textures=1\r\njdv=0\r\n",
               ini);
    std::fclose(ini);
    for (const char* name : {"palette.pal", "ts_normals.txt", "ra2_normals.txt"}) {
        const std::string from = program_folder() + "/" + name;
        const std::string to = dir + "/" + name;
        FILE* in = std::fopen(from.c_str(), "rb");
        FILE* out = std::fopen(to.c_str(), "wb");
        if (in == nullptr || out == nullptr) std::abort();
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            std::fwrite(buffer, 1, n, out);
        std::fclose(in);
        std::fclose(out);
    }
    std::snprintf(program_dir, sizeof program_dir, "%s/", dir.c_str());
    std::snprintf(ini_path, sizeof ini_path, "%s/BRICKCAST FE.ini", dir.c_str());
}

// Lays each section's files out in memory, as the writers would on disk.
bool build_in_memory(void* context, int, const Palette& palette, const VxlSectionHeader& header,
                     const SectionBody& body, const VxlSectionTailer& tailer) {
    auto* total = static_cast<size_t*>(context);
    ByteSink sink;
    sink_init(sink);
    build_vxl_file(sink, palette, header, body, tailer);
    build_hva_file(sink, 1, 1);
    *total += sink.size;
    sink_free(sink);
    return true;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

void compile_model(benchmark::State& state, const char* name, uint8_t high_quality, uint8_t level) {
    const std::string path = std::string(TOOLSET_SHARED_DIR) + "/corpus/perf/" + name;
    if (access(path.c_str(), R_OK) != 0) {
        state.SkipWithError(("no " + path).c_str());
        return;
    }
    use_bench_settings();
    Model model{};
    TextureCache cache{};
    auto craft = std::make_unique<Craft>();
    Material default_material{};
    bool loaded;
    {
        QuietConsole quiet;
        loaded = load_3ds(path.c_str(), &cache, &model);
    }
    if (!loaded) {
        state.SkipWithError(("cannot load " + path).c_str());
        return;
    }
    SceneLink* link = set_up_scene(*craft, model);
    fill_default_material(&default_material);
    finalize_material(&default_material);
    give_default_material(&model, &default_material);
    std::unique_ptr<Vertex[]> scratch(new Vertex[largest_mesh_vertex_count(&model) + 1]);

    CompileSettings settings{};
    settings.high_quality = high_quality;
    settings.supersampling_level = level;
    settings.normals_palette_id = 2;
    settings.voxel_resolution = 255;
    settings.voxel_dot_distance = 0.7;
    Palette palette;
    auto normals = std::make_unique<NormalsTable>();
    {
        QuietConsole quiet;
        read_palette(palette);
        load_normals_table(*normals, settings.normals_palette_id);
    }

    size_t bytes = 0;
    for (auto _ : state) {
        QuietConsole quiet;
        reset_sampler_caches(model);
        voxelize_model(*link, scratch.get(), settings, palette, *normals,
                       SectionOutput{&bytes, build_in_memory});
    }
    state.counters["triangles"] = model.triangle_count;
    state.counters["file_bytes"] = static_cast<double>(bytes / state.iterations());
    state.counters["peak_rss_mb"] = peak_rss_mb();

    std::free(link->face_raster_records);
    std::free(link);
    release_3ds_model(&model, &cache);
}

void BM_StandardBunny(benchmark::State& state) {
    compile_model(state, "bunny_69k.3ds", 0, 1);
}
void BM_StandardOgre(benchmark::State& state) {
    compile_model(state, "ogre_124k.3ds", 0, 1);
}
void BM_HighQuality4Bunny(benchmark::State& state) {
    compile_model(state, "bunny_69k.3ds", 1, 4);
}
void BM_HighQuality4Ogre(benchmark::State& state) {
    compile_model(state, "ogre_124k.3ds", 1, 4);
}

} // namespace

BENCHMARK(BM_StandardBunny)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_StandardOgre)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_HighQuality4Bunny)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_HighQuality4Ogre)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime();

BENCHMARK_MAIN();
