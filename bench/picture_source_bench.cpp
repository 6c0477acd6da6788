// The compressor's picture source on a truecolour video of 640 x 480 (MPEG-4 in AVI, 60
// frames at 15 per second, written at start-up through tools/media): the source alone, as a
// whole compression uses it (open with the whole-input palette, the first pass's fetches with
// the palette record, the second pass's replayed fetches), against the whole compression of
// the same video. Counters:
//   source_fps     frames per processor second of the source's work for both passes
//   whole_fps      frames per processor second of the whole compression
//   source_pct     the source's share of the whole compression's processor time (target:
//                  under 33)
//   source_wall_fps, whole_wall_fps  the same two by the clock
// Processor time is the steadier figure on a shared machine; it counts every thread. Each case
// runs one untimed round, then three timed ones whose totals make the counters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/quiet_console.h"
#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "tools/media/media_writer.h"

namespace {

constexpr int kFrames = 60;

double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/picture-bench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return folder;
}

// The video: the colour fields of the test clips panning under a moving disc.
const std::string& Video() {
    static const std::string name = [] {
        std::vector<test_media::MediaFrame> frames;
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(test_media::ColourFrame(640, 480, i));
        test_media::MediaSpec spec = test_media::Spec("avi", "mpeg4");
        spec.bit_rate = 8000000;
        std::string error;
        const std::string file = Folder() + "/clip.avi";
        if (!test_media::WriteMedia(file, spec, frames, &error)) std::fprintf(stderr, "%s\n", error.c_str());
        return file;
    }();
    return name;
}

int Quiet(const char*, int) {
    return 0;
}

// The source's share of a compression: open, first pass with the palette record, second
// pass replaying it.
bool SourceWork(const std::string& switches) {
    std::vector<char> line(switches.begin(), switches.end());
    line.push_back(0);
    GFileOptions opts;
    GFileCommandLine(line.data(), &opts);
    GFILE* g = GFileOpen(Video().c_str(), &opts, "Analyzing", Quiet);
    if (!g) return false;
    const std::string record = Folder() + "/record.pal";
    VELOFLIC* flic = VELOFlicCreate(record.c_str(), 4, 4, 100);
    std::vector<uint8_t> first(size_t(g->frame_count)), count(size_t(g->frame_count));
    const uint8_t black[16] = {};
    int n = 0;
    while (GFileGet(g, &opts, 0)) {
        VELOFlicPutNext(flic, black, g->palette);
        first[size_t(n)] = uint8_t(g->first_usable);
        count[size_t(n++)] = uint8_t(g->usable_count - 1);
    }
    VELOFlicClose(flic);
    GFileReset(g);
    g->replay = 1;
    std::snprintf(g->replay_name, sizeof g->replay_name, "%s", record.c_str());
    for (int i = 0; i < n; ++i) {
        g->first_usable = first[size_t(i)];
        g->usable_count = count[size_t(i)] + 1;
        GFileGet(g, &opts, 0);
    }
    GFileClose(g);
    std::remove(record.c_str());
    return n == kFrames;
}

bool WholeCompression(const std::string& switches) {
    ResetWorkState();
    const std::string line = "\"" + Video() + "\" \"" + Folder() + "/out.qvr\" /O " + switches;
    QuietConsole quiet(2); // the library's status lines
    return VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, CompressWork, ButtonPressed) == 0;
}

void BM_Source640x480(benchmark::State& state, const char* switches) {
    Video();
    // One untimed round first: the libraries' first-use set-up is not the source's work.
    if (!SourceWork(switches) || !WholeCompression(switches)) {
        state.SkipWithError("the source or the compressor failed");
        return;
    }
    double source_cpu = 0, source_wall = 0, whole_cpu = 0, whole_wall = 0;
    for (auto _ : state) {
        double c = CpuSeconds();
        double w = WallSeconds();
        if (!SourceWork(switches)) {
            state.SkipWithError("the source failed");
            return;
        }
        source_cpu += CpuSeconds() - c;
        source_wall += WallSeconds() - w;
        c = CpuSeconds();
        w = WallSeconds();
        if (!WholeCompression(switches)) {
            state.SkipWithError("the compressor failed");
            return;
        }
        const double whole = WallSeconds() - w;
        whole_cpu += CpuSeconds() - c;
        whole_wall += whole;
        state.SetIterationTime(whole);
    }
    const double frames = double(kFrames) * double(state.iterations());
    state.counters["source_fps"] = frames / source_cpu;
    state.counters["whole_fps"] = frames / whole_cpu;
    state.counters["source_pct"] = 100 * source_cpu / whole_cpu;
    state.counters["source_wall_fps"] = frames / source_wall;
    state.counters["whole_wall_fps"] = frames / whole_wall;
}

BENCHMARK_CAPTURE(BM_Source640x480, whole_input_palette, "")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Source640x480, palettes_per_scene, "/Z3")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
