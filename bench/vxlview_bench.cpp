// vxlview's renderer: a 32-facing sheet of the perf bunny converted at 255
// (target: 1 s or less on one core) and one 1024 x 768 window picture of the
// converted sample tank (60 frames per second or more) and of the bunny (20
// or more), at the scale the window starts with.
//
// The machine is shared, so every iteration also times a fixed reference
// job (sorting a million pseudo-random integers) right before the case, and
// the counters give the case's CPU time (all threads of the process) beside
// that baseline's, their ratio and the load average at the end. The renderer
// runs on one thread.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <vector>

#include "vxlview/render.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

std::string program_folder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

// The reference job timed beside every case.
double baseline_seconds() {
    std::vector<uint32_t> v(1 << 20);
    std::mt19937 random(12345);
    for (uint32_t& x : v)
        x = random();
    const double start = cpu_seconds();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
    return cpu_seconds() - start;
}

// The converter, copied with its data beside a settings file, converts the
// bunny at 255 and the sample tank at 60, each when a case first needs it;
// vxlview's scenes load from there.
struct Units {
    std::string dir;

    Units() {
        char pattern[] = "/tmp/vxlview-bench-XXXXXX";
        dir = mkdtemp(pattern);
        const std::string bin = program_folder() + "/";
        for (const char* name : {"brickcast", "palette.pal", "ts_normals.txt", "ra2_normals.txt"}) {
            std::error_code error;
            fs::copy_file(bin + name, dir + "/" + name, error);
        }
    }
    ~Units() {
        std::error_code error;
        fs::remove_all(dir, error);
    }

    bool convert(const std::string& model, const std::string& name, int resolution, ViewScene& scene) {
        if (access(model.c_str(), R_OK) != 0) return false;
        std::ofstream(dir + "/BRICKCAST FE.ini", std::ios::binary)
            << "[main]\r\nsource=" << model << "\r\ndestination=" << dir << "/" << name
            << ".vxl\r\nvoxel_resolution=" << resolution
            << "\r\nmodel_scaler=1\r\nsgn=1\r\nmaterials=1\r\ntextures=1\r\nvoxel_dot_distance=0.7\r\n"
               "normals_palette_id=4\r\nenable_viewer=0\r\n";
        const std::string program = dir + "/brickcast";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
        pid_t pid = 0;
        int status = 0;
        const bool ran = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0 &&
                         waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 111;
        posix_spawn_file_actions_destroy(&actions);
        std::string message;
        return ran &&
               load_view_scene({dir + "/" + name + ".vxl"}, false, "", dir + "/", scene, message) == kExitOk;
    }
};

Units& units() {
    static Units u;
    return u;
}

// The converted unit, or null when it could not be made.
const ViewScene* bunny_unit() {
    static ViewScene scene;
    static const bool ready =
        units().convert(std::string(TOOLSET_SHARED_DIR) + "/corpus/perf/bunny_69k.3ds", "bunny", 255, scene);
    return ready ? &scene : nullptr;
}

const ViewScene* tank_unit() {
    static ViewScene scene;
    static const bool ready =
        units().convert(std::string(TOOLSET_SOURCE_DIR) + "/samples/tank.3ds", "tank", 60, scene);
    return ready ? &scene : nullptr;
}

size_t voxel_count(const ViewScene& scene) {
    size_t n = 0;
    for (const ViewPart& p : scene.parts)
        for (const VxlSection& s : p.vxl.sections)
            n += s.voxels.size();
    return n;
}

// Times `work` and the baseline alternately; reports CPU seconds per run.
template <class Work> void interleaved(benchmark::State& state, Work work) {
    double spent = 0, base = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        base += baseline_seconds();
        const double start = cpu_seconds();
        work();
        const double took = cpu_seconds() - start;
        spent += took;
        ++runs;
        state.SetIterationTime(took);
    }
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["cpu_ms"] = spent / runs * 1e3;
    state.counters["baseline_cpu_ms"] = base / runs * 1e3;
    state.counters["ratio_to_baseline"] = spent / base;
    state.counters["load_avg"] = load[0];
}

void BM_Sheet32(benchmark::State& state) {
    const ViewScene* unit = bunny_unit();
    if (unit == nullptr) {
        state.SkipWithError("the perf bunny could not be converted (corpus or converter missing)");
        return;
    }
    const ViewScene& scene = *unit;
    ViewSettings view;
    Picture picture;
    std::string error;
    interleaved(state, [&] {
        if (!render_sheet(scene, view, 32, picture, error)) std::abort();
        benchmark::DoNotOptimize(picture.rgba.data());
    });
    state.counters["voxels"] = static_cast<double>(voxel_count(scene));
    state.counters["sheet_px"] = static_cast<double>(picture.width) * picture.height;
}
BENCHMARK(BM_Sheet32)->Name("sheet32/bunny255")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One picture of the window: cleared, drawn, at the window's starting scale.
void BM_Window(benchmark::State& state, bool bunny) {
    const ViewScene* unit = bunny ? bunny_unit() : tank_unit();
    if (unit == nullptr) {
        state.SkipWithError("the unit could not be converted");
        return;
    }
    const ViewScene& scene = *unit;
    const UnitReach reach = unit_reach(scene);
    ViewSettings view;
    view.scale = 1;
    for (int s = 2; s <= 8; ++s) {
        const CellLayout c = cell_layout(reach, s);
        if (c.width > 1024 || c.height > 768) break;
        view.scale = s;
    }
    const uint8_t background[4] = {44, 52, 60, 255};
    Picture picture;
    int facing = 0;
    interleaved(state, [&] {
        make_picture(picture, 1024, 768, background);
        view.facing = facing++ % kFacingSteps;
        const CellLayout cell = cell_layout(reach, view.scale);
        draw_unit(scene, view, cell.origin_x, cell.origin_y, (1024 - cell.width) / 2, (768 - cell.height) / 2,
                  picture);
        benchmark::DoNotOptimize(picture.rgba.data());
    });
    state.counters["scale"] = view.scale;
    state.counters["fps"] = 1e3 / state.counters["cpu_ms"];
}
BENCHMARK_CAPTURE(BM_Window, tank, false)
    ->Name("window1024/tank")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Window, bunny255, true)
    ->Name("window1024/bunny255")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
