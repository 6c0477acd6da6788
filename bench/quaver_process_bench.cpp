// quaver as a user runs it, measured from outside: the processor time of the child process (user
// plus system, every thread, from wait4), against a baseline measured in the same round.
//
//   start-up   `quaver /#1` (the usage, terminal mode) and a small BMP series compressed in
//              terminal mode (4 frames of 64 x 48), against the floor program (floor_program.cpp:
//              an empty C++ program of ours). Target: at most 20 ms of processor time each.
//   stills     a 640 x 480 slide show (make_test_clips slides: six stills, hard cuts, 180
//              frames), and the moving 640 x 480 pan and zoom, against FFmpeg's smc encoder
//              on the same BMP series (`ffmpeg -i f%03d.bmp -c:v smc`), on both processors and on
//              one (the child's mask narrowed to the first processor). The figure is smc's
//              time over quaver's: above 1, quaver is the faster. Target for the slides: 1 or more.
//
// The machine is shared with other work, so every round runs each case once, one after the
// other, and each ratio is taken within a round; the figures are the medians over the rounds,
// with the load average before and after.
//
//   quaver_process_bench [rounds]          (default 9)
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
extern char** environ;

namespace {

std::string program_folder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

// The child's processor time in seconds, or -1 when it did not start or failed.
double run(const std::vector<std::string>& args, bool one_core) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child inherits the processor mask of the moment it starts.
    cpu_set_t saved;
    const bool narrowed = one_core && sched_getaffinity(0, sizeof saved, &saved) == 0;
    if (narrowed) {
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &saved)) {
                CPU_SET(c, &first);
                break;
            }
        sched_setaffinity(0, sizeof first, &first);
    }
    pid_t pid;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (narrowed) sched_setaffinity(0, sizeof saved, &saved);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid) return -1;
    // quaver's usage ends with result 8005 (exit status 69).
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0 && code != 69) return -1;
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + 1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print_load(const char* when) {
    double load[3] = {};
    if (getloadavg(load, 3) > 0) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

struct Clip {
    std::string name, kind;
    int width, height, frames;
    std::string series; // quaver's series name
    std::string pattern; // FFmpeg's
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string bin = program_folder();
    const std::string quaver = bin + "/quaver", floor = bin + "/floor_program", clips = bin + "/make_test_clips";
    for (const std::string& p : {quaver, floor, clips})
        if (!fs::exists(p)) {
            std::printf("missing %s\n", p.c_str());
            return 1;
        }
    char pattern[] = "/tmp/quaver-process-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::vector<Clip> all = {{"tiny", "sprites", 64, 48, 4, "", ""},
                             {"slides", "slides", 640, 480, 180, "", ""},
                             {"pan", "pan", 640, 480, 60, "", ""},
                             {"zoom", "zoom", 640, 480, 60, "", ""}};
    for (Clip& c : all) {
        const std::string folder = dir + "/" + c.name;
        fs::create_directories(folder);
        const std::string cmd = clips + " " + c.kind + " " + std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                                std::to_string(c.frames) + " " + folder + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            std::printf("make_test_clips failed for %s\n", c.name.c_str());
            return 1;
        }
        c.series = folder + "/f???.bmp*1-" + std::to_string(c.frames);
        c.pattern = folder + "/f%03d.bmp";
    }
    const bool have_ffmpeg = run({"ffmpeg", "-version"}, false) >= 0;
    if (!have_ffmpeg) std::printf("ffmpeg is not installed: the stills cases are left out\n");
    const std::string out = dir + "/out.qvr", mov = dir + "/out.mov";
    auto quaver_on = [&](const Clip& c) { return std::vector<std::string>{quaver, c.series, out, "/#1", "/O"}; };
    auto smc_on = [&](const Clip& c) {
        return std::vector<std::string>{"ffmpeg", "-nostdin", "-y", "-v", "error", "-framerate", "15", "-i", c.pattern,
                                        "-c:v", "smc", mov};
    };

    std::map<std::string, std::vector<double>> cpu, ratio;
    print_load("before");
    bool failed = false;
    for (int r = 0; r < rounds && !failed; ++r) {
        const double f = run({floor}, false);
        const double usage = run({quaver, "/#1"}, false);
        const double tiny = run(quaver_on(all[0]), false);
        failed = f < 0 || usage < 0 || tiny < 0;
        cpu["floor"].push_back(f);
        cpu["usage"].push_back(usage);
        cpu["tiny series"].push_back(tiny);
        ratio["usage"].push_back(usage / f);
        ratio["tiny series"].push_back(tiny / f);
        if (!have_ffmpeg) continue;
        for (size_t k = 1; k < all.size(); ++k)
            for (bool one : {false, true}) {
                const std::string name = all[k].name + (one ? " one core" : " both");
                // Alternating which goes first, so that neither always follows the other.
                double q, s;
                if (r % 2 == 0) {
                    q = run(quaver_on(all[k]), one);
                    s = run(smc_on(all[k]), one);
                } else {
                    s = run(smc_on(all[k]), one);
                    q = run(quaver_on(all[k]), one);
                }
                if (q < 0 || s < 0) failed = true;
                cpu["quaver " + name].push_back(q);
                cpu["smc " + name].push_back(s);
                ratio[name].push_back(s / q);
            }
    }
    print_load("after");
    fs::remove_all(dir);
    if (failed) {
        std::printf("a run failed\n");
        return 1;
    }
    std::printf("\n%-28s %12s %12s\n", "processor time (all threads)", "min ms", "median ms");
    for (const auto& [name, v] : cpu)
        std::printf("%-28s %12.1f %12.1f\n", name.c_str(), 1e3 * *std::min_element(v.begin(), v.end()), 1e3 * median(v));
    std::printf("\n%-28s %12s %12s %12s\n", "ratio within a round", "min", "median", "max");
    for (const auto& [name, v] : ratio) {
        const char* what = name == "usage" || name == "tiny series" ? " (x floor)" : " (smc / quaver)";
        std::printf("%-28s %12.2f %12.2f %12.2f%s\n", name.c_str(), *std::min_element(v.begin(), v.end()), median(v),
                    *std::max_element(v.begin(), v.end()), what);
    }
    return 0;
}
