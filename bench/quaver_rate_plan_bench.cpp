// The two rate plans of the compressor side by side: the default one and the measured one (/+).
// For each clip and each request of a ladder from 8 kB/s to 4 MB/s, both plans compress the clip
// in this process, one right after the other (the order alternating from request to request), and
// the file is decoded again. Reported per run:
//   ratio    the file's bytes over request x duration
//   psnr     PSNR in dB of the decoded frames against the source, in RGB, with the 6-bit palette
//   exact    whether every decoded pixel shows the source's colour (in 6 bits)
//   cpu      the /+ run's processor time (all threads) over the default run's
// and per clip: the smallest file (/+ at 1000 bytes per second), the exact file (/+ at a rate
// above what any clip needs), the runs that land within 5% of the request where the request
// lies between those two, the exact runs above them, and the quality at equal bytes: the /+
// file's PSNR less the default plan's at the same size (interpolated between the default's lossy
// runs on log bytes; only inside the range of sizes they reached, since the step from the last
// lossy file to the exact one is no curve to read between), and the same at matched bytes: the
// default plan run again at requests searched until its file has the /+ file's size (the ladder's
// steps are too far apart for a chord between them to follow the curve near the exact file).
//
// The table goes to standard output after the benchmarks; the counters hold each clip's summary.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bench/quiet_console.h"
#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "compressor/format/quaver_decoder.h"
#include "compressor/velutil/bmp_reader.h"

#define MAKE_TEST_CLIPS_NO_MAIN
#include "tools/make_test_clips.cpp"

namespace {

// The clips and outputs of one run, in a folder of its own removed when the benchmark ends.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        char pattern[] = "/tmp/quaver-plan-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("quaver_rate_plan_bench: cannot make a scratch folder");
            std::exit(1);
        }
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string ScratchRoot() {
    static ScratchFolder root;
    return root.path;
}

struct Clip {
    std::string name;
    std::string series;
    std::vector<std::string> files;
};

Clip MadeClip(const std::string& kind, int width, int height, int frames) {
    Clip clip;
    clip.name = kind + " " + std::to_string(width) + "x" + std::to_string(height);
    const std::string folder = ScratchRoot() + "/" + kind + std::to_string(width);
    mkdir(folder.c_str(), 0755);
    std::string error;
    clip.series = test_clips::WriteTestClip(kind, width, height, frames, folder, &error);
    for (int f = 1; f <= frames && !clip.series.empty(); ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%03d.bmp", f);
        clip.files.push_back(folder + name);
    }
    return clip;
}

Clip CorpusClip(const std::string& name, int frames) {
    Clip clip;
    clip.name = "corpus " + name;
    const std::string folder = std::string(TOOLSET_SHARED_DIR) + "/corpus/video/" + name;
    if (access((folder + "/f001.bmp").c_str(), R_OK) != 0) return clip;
    clip.series = folder + "/f???.bmp*1-" + std::to_string(frames);
    for (int f = 1; f <= frames; ++f) {
        char file[32];
        std::snprintf(file, sizeof file, "/f%03d.bmp", f);
        clip.files.push_back(folder + file);
    }
    return clip;
}

double ProcessCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

struct Run {
    bool ok = false;
    double bytes = 0, psnr = 0, cpu = 0;
    bool exact = false;
};

Run Compress(const Clip& clip, const std::string& switches) {
    Run run;
    const std::string output = ScratchRoot() + "/out.qvr";
    const std::string line = "\"" + clip.series + "\" \"" + output + "\" /O " + switches;
    ResetWorkState();
    const double start = ProcessCpuSeconds();
    {
        QuietConsole quiet(2);
        run.ok = VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, CompressWork, ButtonPressed) == 0;
    }
    run.cpu = ProcessCpuSeconds() - start;
    if (!run.ok) return run;
    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(output.c_str());
    run.bytes = double(file.size());
    quaver::QuaverDecoder d;
    std::string error;
    run.ok = quaver::QuaverOpen(d, file, error);
    double squared = 0;
    uint64_t samples = 0, differing = 0;
    static const bool per_frame = std::getenv("QUAVER_PLAN_FRAMES") != nullptr;
    std::string frames_line;
    for (const std::string& name : clip.files) {
        const double squared_before = squared;
        const uint64_t samples_before = samples;
        BmpPicture source;
        if (!run.ok || !quaver::QuaverDecodeNext(d, error) || !bmp_load(name.c_str(), &source, &error)) {
            run.ok = false;
            return run;
        }
        for (int y = 0; y < source.height && y < int(d.header.height); ++y)
            for (int x = 0; x < source.width; ++x) {
                const uint8_t s = source.pixels[size_t(y) * source.width + x];
                const uint8_t q = d.picture[size_t(y) * d.header.width + x];
                for (int k = 0; k < 3; ++k) {
                    const double diff = double(source.palette[3 * s + k]) - quaver::Palette6To8(d.palette[3 * q + k]);
                    squared += diff * diff;
                    ++samples;
                    differing += (source.palette[3 * s + k] >> 2) != d.palette[3 * q + k];
                }
            }
        if (per_frame) {
            const double e = squared - squared_before;
            char text[16];
            std::snprintf(text, sizeof text, " %.1f",
                          e == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(samples - samples_before) / e));
            frames_line += text;
        }
    }
    if (per_frame) std::fprintf(stderr, "frames %s %.0f:%s\n", switches.c_str(), double(file.size()), frames_line.c_str());
    run.exact = differing == 0;
    run.psnr = squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(samples) / squared);
    return run;
}

const int kRequests[] = {8000, 16000, 32000, 64000, 125000, 250000, 500000, 1000000, 2000000, 4000000};

// The ladder, or the requests listed in QUAVER_PLAN_REQUESTS (comma-separated bytes per second),
// to look at a few runs while trying a change.
std::vector<int> Requests() {
    std::vector<int> list;
    if (const char* text = std::getenv("QUAVER_PLAN_REQUESTS")) {
        for (const char* p = text; *p;) {
            char* end = nullptr;
            const long value = std::strtol(p, &end, 10);
            if (end == p) break;
            if (value >= 1000) list.push_back(int(value));
            p = *end == ',' ? end + 1 : end;
        }
    }
    if (list.empty()) list.assign(std::begin(kRequests), std::end(kRequests));
    return list;
}

struct Row {
    int request;
    Run plain, plus;
    double matched = NAN; // the default plan's PSNR at the /+ file's bytes, from runs around them
};

struct ClipResult {
    std::string name;
    double duration = 0;
    double smallest = 0, exact = 0;
    std::vector<Row> rows;
};

std::vector<ClipResult> g_results;

// The default plan's PSNR at `bytes`, interpolated on log bytes between its lossy runs; NAN
// outside them.
double PlainPsnrAt(const std::vector<Row>& rows, double bytes) {
    std::vector<std::pair<double, double>> points;
    for (const Row& r : rows)
        if (r.plain.ok && !r.plain.exact) points.push_back({std::log(r.plain.bytes), r.plain.psnr});
    std::sort(points.begin(), points.end());
    const double x = std::log(bytes);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const auto& [x0, y0] = points[i];
        const auto& [x1, y1] = points[i + 1];
        if (x < x0 || x > x1) continue;
        if (x1 - x0 < 1e-9) return std::max(y0, y1);
        return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
    return NAN;
}

// The default plan's PSNR at the /+ file's bytes: the default's request is searched (secant steps
// on log request against log bytes, from the row's own default run) until a run lands within 1%
// of those bytes or two runs bracket them closely, and the PSNR read between the two nearest runs
// on either side. NAN when the search finds no bracket within 3%.
template <typename RunAt>
double PlainPsnrMatched(const Row& row, RunAt run_at) {
    const double want = row.plus.bytes;
    std::vector<std::pair<double, Run>> seen{{double(row.request), row.plain}};
    double r0 = row.request, b0 = row.plain.bytes;
    double r1 = r0 * want / b0;
    for (int step = 0; step < 6; ++step) {
        const int request = std::max(1000, int(std::lround(r1)));
        const Run got = run_at(request);
        if (!got.ok) break;
        seen.push_back({double(request), got});
        if (std::fabs(got.bytes / want - 1) <= 0.01) break;
        const double b1 = got.bytes;
        double next = r1 * want / b1;
        if (std::fabs(std::log(b1 / b0)) > 1e-3)
            next = std::exp(std::log(r1) + (std::log(want) - std::log(b1)) * (std::log(r1) - std::log(r0)) /
                                                (std::log(b1) - std::log(b0)));
        next = std::clamp(next, r1 * 0.5, r1 * 2.0);
        r0 = r1, b0 = b1, r1 = next;
    }
    // The nearest run at or below the bytes and the nearest above.
    const Run* below = nullptr;
    const Run* above = nullptr;
    for (const auto& [request, r] : seen) {
        if (r.bytes <= want && (!below || r.bytes > below->bytes)) below = &r;
        if (r.bytes >= want && (!above || r.bytes < above->bytes)) above = &r;
    }
    if (below && std::fabs(below->bytes / want - 1) <= 0.01 && (!above || want - below->bytes <= above->bytes - want))
        return below->psnr;
    if (above && std::fabs(above->bytes / want - 1) <= 0.01) return above->psnr;
    if (!below || !above || above->bytes > 1.03 * want || below->bytes < want / 1.03) return NAN;
    const double x0 = std::log(below->bytes), x1 = std::log(above->bytes);
    return below->psnr + (above->psnr - below->psnr) * (std::log(want) - x0) / (x1 - x0);
}

constexpr int kCpuRepeats = 3;

double Median(double (&values)[kCpuRepeats]) {
    std::sort(std::begin(values), std::end(values));
    return values[kCpuRepeats / 2];
}

void BM_RatePlans(benchmark::State& state, const Clip* clip_p) {
    const Clip& clip = *clip_p;
    if (clip.series.empty()) {
        state.SkipWithError("clip not available");
        return;
    }
    ClipResult result;
    result.name = clip.name;
    result.duration = double(clip.files.size()) * 6667 / 100000; // BMP series: 15 frames per second
    for (auto _ : state) {
        result.smallest = Compress(clip, "/+ /N1000").bytes;
        result.exact = Compress(clip, "/+ /N200000000").bytes;
        bool plus_first = false;
        for (int request : Requests()) {
            Row row;
            row.request = request;
            const std::string n = "/N" + std::to_string(request);
            // Three pairs, the order alternating within the row too; each plan's CPU is the median
            // of its three (the files are the same each time), so one run slowed by the shared
            // machine does not make the ratio.
            double plain_cpu[kCpuRepeats], plus_cpu[kCpuRepeats];
            for (int k = 0; k < kCpuRepeats; ++k) {
                if (plus_first) row.plus = Compress(clip, "/+ " + n);
                row.plain = Compress(clip, n);
                if (!plus_first) row.plus = Compress(clip, "/+ " + n);
                plus_first = !plus_first;
                plain_cpu[k] = row.plain.cpu;
                plus_cpu[k] = row.plus.cpu;
            }
            row.plain.cpu = Median(plain_cpu);
            row.plus.cpu = Median(plus_cpu);
            if (row.plus.ok && !row.plus.exact && row.plain.ok)
                row.matched = PlainPsnrMatched(row, [&](int r) { return Compress(clip, "/N" + std::to_string(r)); });
            result.rows.push_back(row);
        }
    }
    int landed = 0, fitting = 0, exact_above = 0, above = 0;
    std::vector<double> gains, cpu;
    double worst_gain = INFINITY, worst_matched = INFINITY;
    std::vector<double> matched;
    for (const Row& r : result.rows) {
        const double want = r.request * result.duration;
        cpu.push_back(r.plus.cpu / r.plain.cpu);
        if (want >= result.exact) {
            ++above;
            exact_above += r.plus.exact && r.plus.bytes <= result.exact;
        } else if (want >= result.smallest) {
            ++fitting;
            landed += std::fabs(r.plus.bytes / want - 1) <= 0.05;
        }
        if (!r.plus.exact) {
            const double plain = PlainPsnrAt(result.rows, r.plus.bytes);
            if (!std::isnan(plain)) {
                gains.push_back(r.plus.psnr - plain);
                worst_gain = std::min(worst_gain, r.plus.psnr - plain);
            }
        }
        if (!std::isnan(r.matched)) {
            matched.push_back(r.plus.psnr - r.matched);
            worst_matched = std::min(worst_matched, r.plus.psnr - r.matched);
        }
    }
    std::sort(matched.begin(), matched.end());
    state.counters["median_matched_db"] = matched.empty() ? 0 : matched[matched.size() / 2];
    state.counters["worst_matched_db"] = matched.empty() ? 0 : worst_matched;
    std::sort(gains.begin(), gains.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["landed"] = landed;
    state.counters["fitting"] = fitting;
    state.counters["exact_above"] = exact_above;
    state.counters["above"] = above;
    state.counters["median_gain_db"] = gains.empty() ? 0 : gains[gains.size() / 2];
    state.counters["worst_gain_db"] = gains.empty() ? 0 : worst_gain;
    state.counters["median_cpu_ratio"] = cpu.empty() ? 0 : cpu[cpu.size() / 2];
    state.counters["max_cpu_ratio"] = cpu.empty() ? 0 : cpu.back();
    g_results.push_back(result);
}

std::vector<Clip>& Clips() {
    static std::vector<Clip> clips = [] {
        std::vector<Clip> c;
        c.push_back(CorpusClip("game_jump_320x240", 135));
        c.push_back(CorpusClip("photo_pan_320x240", 150));
        c.push_back(MadeClip("sprites", 320, 240, 60));
        c.push_back(MadeClip("pan", 320, 240, 60));
        c.push_back(MadeClip("fade", 320, 240, 60));
        c.push_back(MadeClip("zoom", 320, 240, 60));
        c.push_back(MadeClip("dimming", 320, 240, 60));
        c.push_back(MadeClip("pan", 640, 480, 60));
        return c;
    }();
    return clips;
}

void PrintTable() {
    std::vector<double> all_gains, all_matched;
    for (const ClipResult& c : g_results) {
        std::printf("\n%s: %.2f s, smallest %.0f bytes, exact %.0f bytes\n", c.name.c_str(), c.duration,
                    c.smallest, c.exact);
        std::printf("| request B/s | default ratio | /+ ratio | default dB | /+ dB | /+ exact | dB vs default at equal bytes (chord) | dB vs default at matched bytes | CPU /+ : default |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|\n");
        for (const Row& r : c.rows) {
            const double want = r.request * c.duration;
            const double plain = r.plus.exact ? NAN : PlainPsnrAt(c.rows, r.plus.bytes);
            if (!std::isnan(plain)) all_gains.push_back(r.plus.psnr - plain);
            char gain[32] = "-";
            if (!std::isnan(plain)) std::snprintf(gain, sizeof gain, "%+.2f", r.plus.psnr - plain);
            char match[32] = "-";
            if (!std::isnan(r.matched)) {
                std::snprintf(match, sizeof match, "%+.2f", r.plus.psnr - r.matched);
                all_matched.push_back(r.plus.psnr - r.matched);
            }
            std::printf("| %d | %.3f | %.3f | %.2f | %.2f | %s | %s | %s | %.2f |\n", r.request, r.plain.bytes / want,
                        r.plus.bytes / want, r.plain.psnr, r.plus.psnr, r.plus.exact ? "yes" : "no", gain, match,
                        r.plus.cpu / r.plain.cpu);
        }
    }
    std::sort(all_gains.begin(), all_gains.end());
    if (!all_gains.empty())
        std::printf("\nequal-bytes PSNR gain over all lossy /+ runs: median %+.2f dB, least %+.2f dB, %zu runs\n",
                    all_gains[all_gains.size() / 2], all_gains.front(), all_gains.size());
    std::sort(all_matched.begin(), all_matched.end());
    if (!all_matched.empty())
        std::printf("matched-bytes PSNR gain over all lossy /+ runs: median %+.2f dB, least %+.2f dB, %zu runs\n",
                    all_matched[all_matched.size() / 2], all_matched.front(), all_matched.size());
    double load[3] = {};
    if (getloadavg(load, 3) > 0) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

const bool registered = [] {
    for (const Clip& clip : Clips())
        benchmark::RegisterBenchmark(("BM_RatePlans/" + clip.name).c_str(), BM_RatePlans, &clip)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    return true;
}();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
