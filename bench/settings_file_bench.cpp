// The front end's settings file when it has grown large (100,000 comment
// lines, 10 MB, as a user's hand edits or a tool's log can make it): the
// reads of the form's start and the writes of one save, done key by key
// (each key reads the whole file, and each write writes it) against one
// reading of the section and one writing of all keys.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/profile.h"

namespace {

const char* const kKeys[] = {"source", "destination", "voxel_resolution", "model_scaler", "flip_x", "flip_y",
                             "flip_z", "estimate_origin", "sgn", "materials", "textures", "swap_xy",
                             "swap_yz", "swap_zx", "enable_viewer", "voxel_dot_distance", "normals_palette_id",
                             "skybox", "resolution", "use_skybox", "viewer_only", "jdv",
                             "high_quality_voxelization", "voxel_supersampling_level"};

struct LargeSettings {
    std::string path;
    LargeSettings() {
        char pattern[] = "/tmp/settings_bench_XXXXXX";
        path = std::string(mkdtemp(pattern)) + "/BRICKCAST FE.ini";
        std::ofstream out(path, std::ios::binary);
        out << "[main]\r\n";
        for (const char* key : kKeys)
            out << key << "=1\r\n";
        for (int i = 0; i < 100000; ++i)
            out << "; a comment line of about a hundred characters, as hand edits and tools leave them, " << i
                << "\r\n";
    }
    ~LargeSettings() {
        std::remove(path.c_str());
        std::remove(path.substr(0, path.rfind('/')).c_str());
    }
};

// The form's start and one save, a key at a time.
void BM_KeyByKey(benchmark::State& state) {
    LargeSettings file;
    char value[300];
    for (auto _ : state) {
        for (const char* key : kKeys)
            get_profile_string("main", key, "", value, sizeof value, file.path.c_str());
        for (const char* key : kKeys)
            write_profile_string("main", key, "0", file.path.c_str());
    }
}

// The same with one reading and one writing.
void BM_OnePass(benchmark::State& state) {
    LargeSettings file;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const char* key : kKeys)
        entries.emplace_back(key, "0");
    for (auto _ : state) {
        std::ifstream in(file.path, std::ios::binary);
        const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(profile_section_entries(contents, "main"));
        write_profile_strings("main", entries, file.path.c_str());
    }
}

} // namespace

// Interleaved so that both see the same load on a shared machine.
BENCHMARK(BM_KeyByKey)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_OnePass)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK_MAIN();
