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
//   formats_load/<model>, formats_std255/<model>
//                   the bunny as 3DS, GLB and OBJ (the last two made at start
//                   with `assimp export`, skipped without it), run in turn in
//                   every iteration, so the three are measured interleaved;
//                   the counters give each format's wall and CPU time and the
//                   GLB and OBJ wall and CPU times as ratios to the 3DS file's
// Models: the corpus bunny and ogre, and "bunny_1m", the bunny split 1:4 twice
// by tools/split_model (made in the scratch folder at start; skipped when the
// tool is not beside this program). The marginal cost per triangle of large
// models is (time of bunny_1m - time of bunny) / (1,111,216 - 69,451).
//
// The std255_one_core cases start the converter on one core (the first of
// this process's CPU mask), as `taskset -c 0 brickcast` does; the converter
// then uses one thread. Running the whole benchmark under `taskset -c 0`
// does the same for every case.
//
// Besides wall time each case reports the CPU time, the peak resident size
// and the run-queue wait of the converter's main thread: on a machine shared
// with other work, wall_less_wait_s is the nearer figure for a quiet one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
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

// What one run of a child cost.
struct RunCost {
    rusage usage;      // the child's CPU times and peak resident size
    double main_wait;  // seconds its main thread stood ready to run while others ran
};

// The main thread's time waiting on a run queue so far, from the scheduler's
// statistics (0 when they cannot be read).
double main_thread_wait(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", int(pid), int(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1.0;
    unsigned long long run = 0, wait = 0;
    const bool ok = std::fscanf(f, "%llu %llu", &run, &wait) == 2;
    std::fclose(f);
    return ok ? wait * 1e-9 : -1.0;
}

// Runs argv with stdout and stderr to /dev/null; returns the exit code (-1
// when it could not start or did not exit). While it runs, its main thread's
// run-queue wait is sampled every millisecond: on a machine shared with other
// work, wall time less that wait is the nearer figure for a quiet machine.
// With one_core the child runs on the first core of this process's mask.
int run(const std::vector<std::string>& args, const std::string& folder, RunCost& cost, bool one_core = false) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The child inherits the CPU mask of the moment it starts.
    cpu_set_t saved;
    const bool narrowed = one_core && sched_getaffinity(0, sizeof saved, &saved) == 0;
    if (narrowed) {
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &saved)) {
                CPU_SET(c, &first);
                break;
            }
        }
        sched_setaffinity(0, sizeof first, &first);
    }
    pid_t pid;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (narrowed) sched_setaffinity(0, sizeof saved, &saved);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    cost = RunCost{};
    for (;;) {
        const double wait = main_thread_wait(pid);
        if (wait >= 0.0) cost.main_wait = wait;
        const pid_t done = wait4(pid, &status, WNOHANG, &cost.usage);
        if (done == pid) break;
        if (done < 0) return -1;
        usleep(1000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Scratch {
    std::string dir;
    std::string converter; // the copy of brickcast
    std::string big_model; // empty when split_model is not there
    std::string bunny_glb, bunny_obj; // empty without assimp's command line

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
            RunCost cost;
            const std::string out = dir + "/bunny_1m.3ds";
            if (run({tool, bunny, out, "2"}, dir, cost) == 0) big_model = out;
        }
        const std::string assimp = "/usr/bin/assimp";
        if (access(assimp.c_str(), X_OK) == 0 && access(bunny.c_str(), R_OK) == 0) {
            RunCost cost;
            if (run({assimp, "export", bunny, dir + "/bunny_69k.glb"}, dir, cost) == 0) bunny_glb = dir + "/bunny_69k.glb";
            if (run({assimp, "export", bunny, dir + "/bunny_69k.obj"}, dir, cost) == 0) bunny_obj = dir + "/bunny_69k.obj";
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
void convert(benchmark::State& state, const std::string& model, int mode, bool one_core) {
    const std::string source = model_path(model);
    if (source.empty() || access(source.c_str(), R_OK) != 0) {
        state.SkipWithError(("no model " + model).c_str());
        return;
    }
    Scratch& s = scratch();
    const std::string destination = mode < 0 ? "" : s.dir + "/out/out.vxl";
    write_settings(source, destination, mode > 0 ? 1 : 0, mode > 0 ? mode : 1);
    double cpu = 0, peak = 0, wait = 0, quiet = 0;
    for (auto _ : state) {
        RunCost cost;
        const auto start = std::chrono::steady_clock::now();
        const int code = run({s.converter}, s.dir, cost, one_core);
        const auto end = std::chrono::steady_clock::now();
        if (code != 111) {
            state.SkipWithError(("brickcast ended with " + std::to_string(code)).c_str());
            return;
        }
        const double wall = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(wall);
        const rusage& usage = cost.usage;
        cpu += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec * 1e-6;
        peak = std::max(peak, usage.ru_maxrss / 1024.0);
        wait += cost.main_wait;
        quiet += wall - cost.main_wait;
    }
    const double runs = double(state.iterations());
    state.counters["cpu_s"] = cpu / runs;
    state.counters["main_wait_s"] = wait / runs;
    state.counters["wall_less_wait_s"] = quiet / runs;
    state.counters["peak_rss_mb"] = peak;
    state.counters["triangles"] = triangles_of(model);
    if (mode < 0) {
        state.counters["triangles_per_s"] =
            benchmark::Counter(triangles_of(model) * runs, benchmark::Counter::kIsRate);
    }
}

double cpu_seconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

// The bunny as 3DS, GLB and OBJ in turn, every iteration; the manual time is
// the 3DS run's, the others are counters.
void convert_formats(benchmark::State& state, bool whole) {
    Scratch& s = scratch();
    const std::string sources[3] = {model_path("bunny_69k"), s.bunny_glb, s.bunny_obj};
    for (const std::string& source : sources) {
        if (source.empty() || access(source.c_str(), R_OK) != 0) {
            state.SkipWithError("no bunny, or no assimp command line to export it");
            return;
        }
    }
    double wall[3] = {}, cpu[3] = {};
    for (auto _ : state) {
        for (int f = 0; f < 3; ++f) {
            write_settings(sources[f], whole ? s.dir + "/out/out.vxl" : "", 0, 1);
            RunCost cost;
            const auto start = std::chrono::steady_clock::now();
            const int code = run({s.converter}, s.dir, cost);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (code != 111) {
                state.SkipWithError(("brickcast ended with " + std::to_string(code)).c_str());
                return;
            }
            if (f == 0) state.SetIterationTime(seconds);
            wall[f] += seconds;
            cpu[f] += cpu_seconds(cost.usage);
        }
    }
    const double runs = double(state.iterations());
    const char* names[3] = {"3ds", "glb", "obj"};
    for (int f = 0; f < 3; ++f) {
        state.counters[std::string(names[f]) + "_ms"] = wall[f] / runs * 1e3;
        state.counters[std::string(names[f]) + "_cpu_ms"] = cpu[f] / runs * 1e3;
    }
    state.counters["glb_per_3ds"] = wall[1] / wall[0];
    state.counters["obj_per_3ds"] = wall[2] / wall[0];
    state.counters["glb_per_3ds_cpu"] = cpu[1] / cpu[0];
    state.counters["obj_per_3ds_cpu"] = cpu[2] / cpu[0];
}

double minimum(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void register_cases() {
    struct Case {
        const char* name;
        const char* model;
        int mode;
        bool one_core;
    };
    const Case cases[] = {
        {"std255/bunny_69k", "bunny_69k", 0, false},
        {"std255/ogre_124k", "ogre_124k", 0, false},
        {"std255/bunny_1m", "bunny_1m", 0, false},
        {"std255_one_core/bunny_69k", "bunny_69k", 0, true},
        {"std255_one_core/bunny_1m", "bunny_1m", 0, true},
        {"hq4_255/bunny_69k", "bunny_69k", 4, false},
        {"hq4_255/ogre_124k", "ogre_124k", 4, false},
        {"hq4_255/bunny_1m", "bunny_1m", 4, false},
        {"load/bunny_69k", "bunny_69k", -1, false},
        {"load/ogre_124k", "ogre_124k", -1, false},
        {"load/bunny_1m", "bunny_1m", -1, false},
    };
    for (const Case& c : cases) {
        const std::string model = c.model;
        const int mode = c.mode;
        const bool one_core = c.one_core;
        benchmark::RegisterBenchmark(c.name, [model, mode, one_core](benchmark::State& state) {
            convert(state, model, mode, one_core);
        })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ComputeStatistics("min", minimum)
            ->ReportAggregatesOnly(true);
    }
    for (const bool whole : {false, true}) {
        benchmark::RegisterBenchmark(whole ? "formats_std255/bunny_69k" : "formats_load/bunny_69k",
                                     [whole](benchmark::State& state) { convert_formats(state, whole); })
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
