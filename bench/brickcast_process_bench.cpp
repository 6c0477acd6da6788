// The whole converter as a process: start to exit of `brickcast` on the perf
// models, the way a user runs it (settings file beside a copy of the program,
// console text to /dev/null, files written to a scratch folder).
//
// Cases, each as wall time per run (manual time) with min and median over the
// repetitions, and per run the CPU time (user + system) and the peak resident
// size of the child (wait4's rusage):
//   std255/<model>  resolution 255, standard mode
//   hq4_255/<model> resolution 255, high quality level 4
//   load/<model>    no destination: the load, scene set-up and exit only; its
//                   triangles per second is the load's speed as a process
// Models: the corpus bunny and ogre, and "bunny_1m", the bunny split 1:4 twice
// by tools/split_model (made in the scratch folder at start; skipped when the
// tool is not beside this program). The marginal cost per triangle of large
// models is (time of bunny_1m - time of bunny) / (1,111,216 - 69,451).
//
// One core: run the benchmark under `taskset -c 0`; the converter and the
// children inherit the mask.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string program_folder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    return fs::path(path).parent_path().string();
}

// Runs argv with stdout and stderr to /dev/null; returns the exit code (-1
// when it could not start or did not exit), with the child's rusage.
int run(const std::vector<std::string>& args, const std::string& folder, rusage& usage) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    usage = rusage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

struct Scratch {
    std::string dir;
    std::string converter; // the copy of brickcast
    std::string big_model; // empty when split_model is not there

    Scratch() {
        char pattern[] = "/tmp/brickcast-process-bench-XXXXXX";
        dir = mkdtemp(pattern);
        const std::string bin = program_folder();
        fs::create_directories(dir + "/bin");
        fs::create_directories(dir + "/out");
        for (const char* name : {"brickcast", "palette.pal", "ts_normals.txt", "ra2_normals.txt"}) {
            std::error_code error;
            fs::copy_file(bin + "/" + name, dir + "/bin/" + name, error);
        }
        converter = dir + "/bin/brickcast";
        const std::string tool = bin + "/split_model";
        const std::string bunny = std::string(TOOLSET_SHARED_DIR) + "/corpus/perf/bunny_69k.3ds";
        if (access(tool.c_str(), X_OK) == 0 && access(bunny.c_str(), R_OK) == 0) {
            rusage usage;
            const std::string out = dir + "/bunny_1m.3ds";
            if (run({tool, bunny, out, "2"}, dir, usage) == 0) big_model = out;
        }
    }
    ~Scratch() {
        std::error_code error;
        fs::remove_all(dir, error);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// The settings as the front end writes them (its default axes), with the
// resolution and mode of the case.
void write_settings(const std::string& source, const std::string& destination, int hq, int level) {
    const std::string path = scratch().dir + "/bin/BRICKCAST FE.ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f,
                 "[main]\r\nsource=%s\r\ndestination=%s\r\nvoxel_resolution=255\r\nmodel_scaler=1\r\n"
                 "flip_x=1\r\nflip_y=0\r\nflip_z=0\r\nestimate_origin=0\r\nsgn=1\r\nmaterials=1\r\n"
                 "textures=1\r\nswap_xy=1\r\nswap_yz=0\r\nswap_zx=0\r\nenable_viewer=0\r\n"
                 "voxel_dot_distance=0.7\r\nnormals_palette_id=4\r\nskybox=\r\nresolution=2\r\n"
                 "use_skybox=0\r\nviewer_only=0\r\njdv=0\r\nhigh_quality_voxelization=%d\r\n"
                 "voxel_supersampling_level=%d\r\n",
                 source.c_str(), destination.c_str(), hq, level);
    std::fclose(f);
}

std::string model_path(const std::string& model) {
    if (model == "bunny_1m") return scratch().big_model;
    return std::string(TOOLSET_SHARED_DIR) + "/corpus/perf/" + model + ".3ds";
}

double triangles_of(const std::string& model) {
    if (model == "bunny_1m") return 1111216;
    if (model == "bunny_69k") return 69451;
    return 124008; // ogre_124k
}

// mode: 0 standard, 4 high quality level 4, -1 load only.
void convert(benchmark::State& state, const std::string& model, int mode) {
    const std::string source = model_path(model);
    if (source.empty() || access(source.c_str(), R_OK) != 0) {
        state.SkipWithError(("no model " + model).c_str());
        return;
    }
    Scratch& s = scratch();
    const std::string destination = mode < 0 ? "" : s.dir + "/out/out.vxl";
    write_settings(source, destination, mode > 0 ? 1 : 0, mode > 0 ? mode : 1);
    double cpu = 0, peak = 0;
    for (auto _ : state) {
        rusage usage;
        const auto start = std::chrono::steady_clock::now();
        const int code = run({s.converter}, s.dir, usage);
        const auto end = std::chrono::steady_clock::now();
        if (code != 111) {
            state.SkipWithError(("brickcast ended with " + std::to_string(code)).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        cpu += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec * 1e-6;
        peak = std::max(peak, usage.ru_maxrss / 1024.0);
    }
    const double runs = double(state.iterations());
    state.counters["cpu_s"] = cpu / runs;
    state.counters["peak_rss_mb"] = peak;
    state.counters["triangles"] = triangles_of(model);
    if (mode < 0) {
        state.counters["triangles_per_s"] =
            benchmark::Counter(triangles_of(model) * runs, benchmark::Counter::kIsRate);
    }
}

double minimum(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void register_cases() {
    struct Case {
        const char* name;
        const char* model;
        int mode;
    };
    const Case cases[] = {
        {"std255/bunny_69k", "bunny_69k", 0},  {"std255/ogre_124k", "ogre_124k", 0},
        {"std255/bunny_1m", "bunny_1m", 0},    {"hq4_255/bunny_69k", "bunny_69k", 4},
        {"hq4_255/ogre_124k", "ogre_124k", 4}, {"hq4_255/bunny_1m", "bunny_1m", 4},
        {"load/bunny_69k", "bunny_69k", -1},   {"load/ogre_124k", "ogre_124k", -1},
        {"load/bunny_1m", "bunny_1m", -1},
    };
    for (const Case& c : cases) {
        const std::string model = c.model;
        const int mode = c.mode;
        benchmark::RegisterBenchmark(c.name, [model, mode](benchmark::State& state) {
            convert(state, model, mode);
        })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ComputeStatistics("min", minimum)
            ->ReportAggregatesOnly(true);
    }
}

} // namespace

int main(int argc, char** argv) {
    register_cases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
