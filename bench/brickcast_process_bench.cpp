// The whole converter as a process: start to exit of `brickcast` on the perf
// models, the way a user runs it (settings file beside a copy of the program,
// console text to /dev/null, files written to a scratch folder), each run
// paired with a run of the floor (floor_3ds: read the file, walk the chunks,
// copy vertices and faces into plain arrays, bounds) on the same model,
// interleaved: every repetition runs both, one after the other, the order
// alternating. Figures that hold on any host are the ratios to the floor.
//
// Cases (resolution 255 and the front end's default axes throughout):
//   load/<model>      no destination: the load, scene set-up and exit only
//   std255/<model>    standard mode
//   hq4_255/<model>   high quality level 4
//   start/none        no model at all, against the floor with no model (an
//                     empty program): the converter's own start-up cost
//   formats_load/<model>, formats_std255/<model>
//                     the bunny as 3DS, GLB and OBJ (the last two made at start
//                     with `assimp export`, skipped without it), run in turn in
//                     every iteration, so the three are measured interleaved;
//                     the counters give each format's wall and CPU time and the
//                     GLB and OBJ times as ratios to the 3DS file's
// On one core (the child started on the first core of this process's mask,
// as `taskset -c 0` does; the converter then runs one thread, as the floor
// does); the *_two_cores cases leave the converter both cores.
// Models: the corpus bunny and ogre, and "bunny_1m", the bunny split 1:4
// twice by tools/split_model (made in the scratch folder at start).
//
// Per repetition (the report gives their medians over the repetitions):
//   cpu_ratio, wall_ratio      converter / floor, CPU of all threads (the
//                              child's rusage) and wall time
//   rss_ratio, minflt_ratio    converter / floor, peak resident size and
//                              minor page faults
//   cpu_s, floor_cpu_s, peak_rss_mb, floor_rss_mb, minflt, floor_minflt
//   bytes_per_tri              peak resident size less the model file's size
//                              and the converter's resident size with no
//                              model, per triangle (floor_bytes_per_tri: the
//                              floor's, less the empty program's)
//   start_extra_ms             (start/none) converter less floor, wall time;
//   start_extra_cpu_ms         and CPU time
//   fault_ms_per_mb            this host's cost of a first touch: CPU time to
//                              fault in fresh memory, per MB
//   loadavg                    the one-minute load average at the time
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// What one run of a child cost: its CPU times of all threads, peak resident
// size and page faults.
struct RunCost {
    rusage usage;
};

// Runs argv with stdout (to `output` when given) and stderr to /dev/null;
// returns the exit code (-1 when it could not start or did not exit), waiting
// for it without polling. With one_core the child runs on the first core of
// this process's mask.
int run(const std::vector<std::string>& args, const std::string& folder, RunCost& cost, bool one_core = false,
        const std::string& output = "") {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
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
    if (wait4(pid, &status, 0, &cost.usage) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


struct Scratch {
    std::string dir;
    std::string converter; // the copy of brickcast
    std::string floor;     // floor_3ds beside this program
    std::string big_model; // empty when split_model is not there
    double converter_rss_mb = 0; // peak resident size of the converter with no model
    double floor_rss_mb = 0;     // and of the floor with no model
    std::string bunny_glb, bunny_obj; // empty without assimp's command line

    Scratch() {
        char pattern[] = "/tmp/brickcast-process-bench-XXXXXX";
        dir = mkdtemp(pattern);
        const std::string bin = program_folder();
        fs::create_directories(dir + "/bin");
        fs::create_directories(dir + "/out");
        for (const char* name :
             {"brickcast", "libbrickcast_meshes.so", "palette.pal", "ts_normals.txt", "ra2_normals.txt"}) {
            std::error_code error;
            fs::copy_file(bin + "/" + name, dir + "/bin/" + name, error);
        }
        converter = dir + "/bin/brickcast";
        floor = bin + "/floor_3ds";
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
    if (model.empty()) return "";
    if (model == "bunny_1m") return scratch().big_model;
    return std::string(TOOLSET_SHARED_DIR) + "/corpus/perf/" + model + ".3ds";
}

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

double cpu_of(const rusage& usage) {
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// This host's price of fresh memory: the CPU time to touch 32 MB of memory
// never touched before (one write a page), in milliseconds per MB. Measured
// in a child of its own: a child started later inherits this process's peak
// resident size as its own starting figure, so this process stays small.
double fault_ms_per_mb() {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        const size_t size = size_t(32) << 20;
        double ms = 0;
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED) {
            const long page = sysconf(_SC_PAGESIZE);
            timespec start, end;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            auto* bytes = static_cast<volatile uint8_t*>(block);
            for (size_t at = 0; at < size; at += size_t(page))
                bytes[at] = 1;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) * 1e-6;
        }
        const ssize_t written = write(pipe_ends[1], &ms, sizeof ms);
        _exit(written == sizeof ms ? 0 : 1);
    }
    close(pipe_ends[1]);
    double ms = 0;
    if (pid < 0 || read(pipe_ends[0], &ms, sizeof ms) != sizeof ms) ms = 0;
    close(pipe_ends[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return ms / 32.0;
}

// One timed run: wall time and the child's rusage.
struct Timed {
    double wall = 0;
    rusage usage{};
    int code = -1;
};

Timed timed_run(const std::vector<std::string>& args, const std::string& folder, bool one_core) {
    Timed t;
    RunCost cost;
    const auto start = std::chrono::steady_clock::now();
    t.code = run(args, folder, cost, one_core);
    const auto end = std::chrono::steady_clock::now();
    t.wall = std::chrono::duration<double>(end - start).count();
    t.usage = cost.usage;
    return t;
}

// The resident size of both programs with no model, measured once: what
// every run holds before it reads anything.
void measure_empty_sizes(Scratch& s) {
    if (s.converter_rss_mb > 0) return;
    write_settings("", "", 0, 1);
    double converter = 1e9, floor = 1e9;
    for (int round = 0; round < 3; ++round) {
        const Timed c = timed_run({s.converter}, s.dir, true);
        const Timed f = timed_run({s.floor}, s.dir, true);
        converter = std::min(converter, c.usage.ru_maxrss / 1024.0);
        floor = std::min(floor, f.usage.ru_maxrss / 1024.0);
    }
    s.converter_rss_mb = converter;
    s.floor_rss_mb = floor;
}

// mode: 0 standard, 4 high quality level 4, -1 load only. An empty model is
// the start-up case.
void convert(benchmark::State& state, const std::string& model, int mode, bool one_core) {
    Scratch& s = scratch();
    if (access(s.floor.c_str(), X_OK) != 0) {
        state.SkipWithError("no floor_3ds beside the benchmark");
        return;
    }
    measure_empty_sizes(s);
    const std::string source = model_path(model);
    if (!model.empty() && (source.empty() || access(source.c_str(), R_OK) != 0)) {
        state.SkipWithError(("no model " + model).c_str());
        return;
    }
    const std::string destination = mode < 0 || model.empty() ? "" : s.dir + "/out/out.vxl";
    write_settings(source, destination, mode > 0 ? 1 : 0, mode > 0 ? mode : 1);
    std::vector<std::string> floor_args = {s.floor};
    if (!source.empty()) floor_args.push_back(source);
    double file_mb = 0, triangles = 0;
    if (!source.empty()) {
        std::error_code error;
        file_mb = double(fs::file_size(source, error)) / (1024.0 * 1024.0);
        // The floor prints "V vertices, F faces, ...": read F once.
        const std::string count_file = s.dir + "/count.txt";
        RunCost ignored;
        if (run({s.floor, source}, s.dir, ignored, false, count_file) == 0) {
            FILE* f = std::fopen(count_file.c_str(), "r");
            unsigned long long v = 0, faces = 0;
            if (f && std::fscanf(f, "%llu vertices, %llu faces", &v, &faces) == 2) triangles = double(faces);
            if (f) std::fclose(f);
        }
    }
    static unsigned turn = 0;
    for (auto _ : state) {
        Timed converter, floor;
        // Alternate which runs first, so that neither always follows the other.
        if (turn++ % 2 == 0) {
            floor = timed_run(floor_args, s.dir, one_core);
            converter = timed_run({s.converter}, s.dir, one_core);
        } else {
            converter = timed_run({s.converter}, s.dir, one_core);
            floor = timed_run(floor_args, s.dir, one_core);
        }
        if (converter.code != 111 || floor.code != 0) {
            state.SkipWithError(("brickcast ended with " + std::to_string(converter.code) + ", floor_3ds with " +
                                 std::to_string(floor.code))
                                    .c_str());
            return;
        }
        state.SetIterationTime(converter.wall);
        const double cpu = cpu_of(converter.usage), floor_cpu = cpu_of(floor.usage);
        const double rss = converter.usage.ru_maxrss / 1024.0, floor_rss = floor.usage.ru_maxrss / 1024.0;
        const double faults = double(converter.usage.ru_minflt), floor_faults = double(floor.usage.ru_minflt);
        state.counters["cpu_s"] = cpu;
        state.counters["floor_cpu_s"] = floor_cpu;
        state.counters["cpu_ratio"] = floor_cpu > 0 ? cpu / floor_cpu : 0;
        state.counters["wall_ratio"] = converter.wall / floor.wall;
        state.counters["peak_rss_mb"] = rss;
        state.counters["floor_rss_mb"] = floor_rss;
        state.counters["rss_ratio"] = rss / floor_rss;
        state.counters["minflt"] = faults;
        state.counters["floor_minflt"] = floor_faults;
        state.counters["minflt_ratio"] = faults / std::max(1.0, floor_faults);
        if (triangles > 0) {
            state.counters["triangles"] = triangles;
            state.counters["bytes_per_tri"] = (rss - file_mb - s.converter_rss_mb) * 1048576.0 / triangles;
            state.counters["floor_bytes_per_tri"] = (floor_rss - file_mb - s.floor_rss_mb) * 1048576.0 / triangles;
        } else {
            state.counters["start_extra_ms"] = (converter.wall - floor.wall) * 1e3;
            state.counters["start_extra_cpu_ms"] = (cpu - floor_cpu) * 1e3;
        }
        state.counters["fault_ms_per_mb"] = fault_ms_per_mb();
        double load[1] = {0};
        getloadavg(load, 1);
        state.counters["loadavg"] = load[0];
    }
}

// The bunny as 3DS, GLB and OBJ in turn, every iteration, on one core; the
// manual time is the 3DS run's, the others are counters.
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
            const Timed t = timed_run({s.converter}, s.dir, true);
            if (t.code != 111) {
                state.SkipWithError(("brickcast ended with " + std::to_string(t.code)).c_str());
                return;
            }
            if (f == 0) state.SetIterationTime(t.wall);
            wall[f] += t.wall;
            cpu[f] += cpu_of(t.usage);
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
        {"start/none", "", -1, true},
        {"load/bunny_69k", "bunny_69k", -1, true},
        {"load/ogre_124k", "ogre_124k", -1, true},
        {"load/bunny_1m", "bunny_1m", -1, true},
        {"std255/bunny_69k", "bunny_69k", 0, true},
        {"std255/ogre_124k", "ogre_124k", 0, true},
        {"std255/bunny_1m", "bunny_1m", 0, true},
        {"hq4_255/bunny_69k", "bunny_69k", 4, true},
        {"hq4_255/ogre_124k", "ogre_124k", 4, true},
        {"hq4_255/bunny_1m", "bunny_1m", 4, true},
        {"std255_two_cores/bunny_69k", "bunny_69k", 0, false},
        {"std255_two_cores/bunny_1m", "bunny_1m", 0, false},
        {"load_two_cores/bunny_1m", "bunny_1m", -1, false},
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
            ->Repetitions(model.empty() ? 11 : 5)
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
