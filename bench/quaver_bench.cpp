// The compressor on whole clips: both passes in this process, then the file decoded again.
// For each clip and data rate it reports
//   fps        frames encoded per second, both passes, by the clock (target: at least 60 at
//              320x240)
//   cpu_fps    the same by the process's processor time, which other work on the machine
//              does not slow down
//   size_pct   the file's size as a percentage of rate x duration + header, tables and trees
//              (target: within 90 to 110)
//   psnr_db    PSNR of the decoded frames against the source frames, in RGB
// Clips: generated ones (tools/make_test_clips.cpp: sprites, pan, fade at 320x240 and 640x480,
// 15 frames per second) and the palettised clips of the shared corpus when they are there.
//
// Speed (BM_Speed, five runs each, with mean, median, spread and minimum): both passes at the
// default rate on the corpus photo pan and on a 640x480 fractal zoom in which nearly every pixel
// changes every frame, on every processor the process may use and on one (the work thread and
// its helpers pinned to the first of them), with the widest colour search and, on one
// processor, the narrower ones (AVX2, base set). BM_Decode: our decoder on the zoom's file,
// frames per second (target: at least 1,000 at 640x480).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/quiet_console.h"
#include "compressor/block_candidates.h"
#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "compressor/format/quaver_decoder.h"
#include "compressor/velutil/bmp_reader.h"

#define MAKE_TEST_CLIPS_NO_MAIN
#include "tools/make_test_clips.cpp"

namespace {

constexpr int kGeneratedFrames = 60;

std::string ScratchRoot() {
    static std::string root = [] {
        char pattern[] = "/tmp/quaver-bench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return root;
}

struct Clip {
    std::string series;             // as the compressor takes it
    std::vector<std::string> files; // the pictures, in order
};

Clip GeneratedClip(const std::string& kind, int width, int height, int frames = kGeneratedFrames) {
    static std::map<std::string, Clip> made;
    const std::string key = kind + std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(frames);
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    const std::string folder = ScratchRoot() + "/" + key;
    mkdir(folder.c_str(), 0755);
    std::string error;
    Clip clip;
    clip.series = test_clips::WriteTestClip(kind, width, height, frames, folder, &error);
    for (int f = 1; f <= frames && !clip.series.empty(); ++f) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%03d.bmp", f);
        clip.files.push_back(folder + name);
    }
    made[key] = clip;
    return clip;
}

Clip CorpusClip(const std::string& name, int frames) {
    Clip clip;
    const std::string folder = std::string(TOOLSET_SHARED_DIR) + "/corpus/video/" + name;
    if (access((folder + "/f001.bmp").c_str(), R_OK) != 0) return clip;
    clip.series = folder + "/f???.bmp*1-" + std::to_string(frames);
    for (int f = 1; f <= frames; ++f) {
        char file[16];
        std::snprintf(file, sizeof file, "/f%03d.bmp", f);
        clip.files.push_back(folder + file);
    }
    return clip;
}

// User and system time of every thread of the process (the passes run on the dialog's work
// thread).
double ProcessCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

// PSNR over all frames and the three components; 0 when a frame cannot be read.
double DecodedPsnr(const std::vector<uint8_t>& file, const Clip& clip) {
    quaver::QuaverDecoder d;
    std::string error;
    if (!quaver::QuaverOpen(d, file, error)) return 0;
    double squared = 0;
    uint64_t samples = 0;
    for (const std::string& name : clip.files) {
        BmpPicture source;
        if (!quaver::QuaverDecodeNext(d, error) || !bmp_load(name.c_str(), &source, &error)) return 0;
        for (int y = 0; y < source.height && y < int(d.header.height); ++y)
            for (int x = 0; x < source.width; ++x) {
                const uint8_t s = source.pixels[size_t(y) * source.width + x];
                const uint8_t q = d.picture[size_t(y) * d.header.width + x];
                for (int k = 0; k < 3; ++k) {
                    const double diff =
                        double(source.palette[3 * s + k]) - quaver::Palette6To8(d.palette[3 * q + k]);
                    squared += diff * diff;
                    ++samples;
                }
            }
    }
    if (squared == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(samples) / squared);
}

void RunClip(benchmark::State& state, const Clip& clip, int rate) {
    if (clip.series.empty()) {
        state.SkipWithError("clip not available");
        return;
    }
    const std::string output = ScratchRoot() + "/out.qvr";
    const std::string line = "\"" + clip.series + "\" \"" + output + "\" /O /N" + std::to_string(rate);
    double seconds = 0, cpu_seconds = 0;
    int result = -1;
    for (auto _ : state) {
        ResetWorkState();
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = ProcessCpuSeconds();
        {
            QuietConsole quiet(2); // the library's status lines
            result =
                VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, CompressWork, ButtonPressed);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu_seconds = ProcessCpuSeconds() - cpu_start;
        state.SetIterationTime(seconds);
    }
    if (result != 0) {
        state.SkipWithError("the compressor failed");
        return;
    }
    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frames = clip.files.size();
    // Each picture of a BMP series lasts 6667 / 100000 s (15 frames per second).
    quaver::QuaverDecoder d;
    std::string error;
    double duration = frames / 15.0;
    if (quaver::QuaverOpen(d, file, error)) {
        const int32_t v = d.header.frame_rate;
        duration = frames * (v < 0 ? -double(v) / 100000 : double(v) / 1000);
    }
    const double overhead = quaver::kHeaderSize + 5.0 * frames + Get32(file, quaver::kHdrTreeAreaSize);
    state.counters["fps"] = frames / seconds;
    state.counters["cpu_fps"] = frames / cpu_seconds;
    state.counters["bytes"] = double(file.size());
    state.counters["size_pct"] = 100.0 * double(file.size()) / (rate * duration + overhead);
    state.counters["psnr_db"] = DecodedPsnr(file, clip);
    std::remove(output.c_str());
}

// One compression of a clip through the dialog's work routine, as the program runs it; the
// output's name is returned. False when the compressor failed.
bool Compress(const Clip& clip, const std::string& switches, const std::string& output) {
    const std::string line = "\"" + clip.series + "\" \"" + output + "\" /O " + switches;
    ResetWorkState();
    QuietConsole quiet(2); // the library's status lines
    return VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, CompressWork, ButtonPressed) == 0;
}

// Keeps the calling thread (and the threads it starts) on the first processor of its set while
// alive, when `one` is set.
struct OneProcessor {
    cpu_set_t saved;
    bool pinned = false;
    explicit OneProcessor(bool one) {
        if (!one || sched_getaffinity(0, sizeof saved, &saved) != 0) return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &saved)) continue;
            cpu_set_t single;
            CPU_ZERO(&single);
            CPU_SET(cpu, &single);
            pinned = sched_setaffinity(0, sizeof single, &single) == 0;
            break;
        }
    }
    ~OneProcessor() {
        if (pinned) sched_setaffinity(0, sizeof saved, &saved);
    }
};

const Clip& SpeedClip(int which) {
    static const Clip photo_pan = CorpusClip("photo_pan_320x240", 150);
    static const Clip zoom = GeneratedClip("zoom", 640, 480, 60);
    return which == 0 ? photo_pan : zoom;
}

// state.range(0): 0 the photo pan, 1 the zoom; state.range(1): 1 for one processor, 0 for all;
// state.range(2): colours a search step (32 AVX-512, 16 AVX2, 8 the base set; 0 the widest).
void BM_Speed(benchmark::State& state) {
    const Clip& clip = SpeedClip(int(state.range(0)));
    if (clip.series.empty()) {
        state.SkipWithError("clip not available");
        return;
    }
    if (!UseSearchWidth(int(state.range(2)))) {
        state.SkipWithError("the processor has no such width");
        return;
    }
    const std::string output = ScratchRoot() + "/speed.qvr";
    OneProcessor pin(state.range(1) == 1);
    bool ok = true;
    double cpu_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = ProcessCpuSeconds();
        ok = Compress(clip, "", output) && ok;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu_seconds += ProcessCpuSeconds() - cpu_start;
    }
    if (!ok) {
        state.SkipWithError("the compressor failed");
        return;
    }
    const double frames = double(clip.files.size()) * double(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_fps"] = frames / cpu_seconds;
    state.SetLabel(pin.pinned ? "one processor" : "every processor");
    std::remove(output.c_str());
    UseSearchWidth(0);
}

// Our decoder on the zoom's file: every frame of it, again and again.
void BM_Decode(benchmark::State& state) {
    const Clip& clip = SpeedClip(1);
    const std::string output = ScratchRoot() + "/decode.qvr";
    if (clip.series.empty() || !Compress(clip, "", output)) {
        state.SkipWithError("no file to decode");
        return;
    }
    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(output.c_str());
    uint64_t frames = 0;
    for (auto _ : state) {
        quaver::QuaverDecoder d;
        std::string error;
        if (!quaver::QuaverOpen(d, file, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        while (d.next_frame < d.frames.size()) {
            if (!quaver::QuaverDecodeNext(d, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            ++frames;
        }
        benchmark::DoNotOptimize(d.picture.data());
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

double Least(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void BM_Generated(benchmark::State& state, const char* kind, int width, int height) {
    RunClip(state, GeneratedClip(kind, width, height), int(state.range(0)));
}

void BM_Corpus(benchmark::State& state, const char* name, int frames) {
    RunClip(state, CorpusClip(name, frames), int(state.range(0)));
}

void Rates(benchmark::internal::Benchmark* b) {
    b->Arg(100000)->Arg(250000)->Arg(500000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Speed: {clip, one processor, width}; the photo pan (0) and the zoom (1), on every processor
// and on one, at the widest search; then the narrower searches on one processor.
BENCHMARK(BM_Speed)
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->ArgsProduct({{0, 1}, {1}, {16, 8}})
    ->ArgNames({"clip", "one_cpu", "width"})
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Least)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->MinTime(2.0)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Generated, sprites_320x240, "sprites", 320, 240)->Apply(Rates);
BENCHMARK_CAPTURE(BM_Generated, pan_320x240, "pan", 320, 240)->Apply(Rates);
BENCHMARK_CAPTURE(BM_Generated, fade_320x240, "fade", 320, 240)->Apply(Rates);
BENCHMARK_CAPTURE(BM_Generated, sprites_640x480, "sprites", 640, 480)->Apply(Rates);
BENCHMARK_CAPTURE(BM_Generated, pan_640x480, "pan", 640, 480)->Apply(Rates);
BENCHMARK_CAPTURE(BM_Generated, fade_640x480, "fade", 640, 480)->Apply(Rates);
BENCHMARK_CAPTURE(BM_Corpus, game_jump_320x240, "game_jump_320x240", 135)->Apply(Rates);
BENCHMARK_CAPTURE(BM_Corpus, photo_pan_320x240, "photo_pan_320x240", 150)->Apply(Rates);

} // namespace

BENCHMARK_MAIN();
