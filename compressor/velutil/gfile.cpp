// Picture sources: the switches, opening (names, files, sizes, timing, palettes) and the
// source's life. The frames themselves are delivered by gfile_frames.cpp.
//
// Everything about the frames is settled at open: every file is looked at once (its size,
// frame count and whether it is palettised), so size mismatches, damaged or missing files
// and empty selections are reported before any work starts, and the frame count is exact.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "compressor/velutil/gfile_internal.h"
#include "compressor/velutil/picture_names.h"
#include "compressor/velutil/reader_support.h"
#include "compressor/velutil/regular_file.h"
#include "compressor/velutil/velutil_file.h"

namespace {

// A whole-input palette is made from at most this many frames, spread evenly.
constexpr int kPaletteSampleFrames = 32;

bool report(GFILE* g, const std::string& text, int kind) {
    return g->progress ? g->progress(text.c_str(), kind) != 0 : false;
}

bool in_range(int v, int lo, int hi) {
    return v == -1 || (v >= lo && v <= hi);
}

bool read_text_file(const std::string& name, std::string* text, std::string* why) {
    std::FILE* in = OpenRegularStream(name, why);
    if (!in) return false;
    text->clear();
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        text->append(chunk, n);
    const bool ok = !std::ferror(in);
    std::fclose(in);
    if (!ok) *why = "read error";
    return ok;
}

// The name as lines: a list file's lines, or the name itself as one line.
bool read_names(const std::string& spec, GFileImpl* impl, std::vector<ListLine>* lines, std::string* error) {
    if (IsListName(spec)) {
        impl->inputs.push_back(spec);
        std::string text, why;
        if (!read_text_file(spec, &text, &why)) {
            *error = "cannot open the list file " + spec + ": " + why;
            return false;
        }
        const size_t sep = spec.find_last_of("/\\");
        const std::string dir = sep == std::string::npos ? std::string() : spec.substr(0, sep + 1);
        return ParseListText(text, dir, spec, lines, error);
    }
    ListLine one;
    if (!ParsePictureName(spec, &one.name, error)) return false;
    lines->push_back(one);
    return true;
}

// Keeps frames start..end (1-based, -1 absent) of a run of segments.
bool clip_segments(std::vector<Segment>* segments, int start, int end, const std::string& where,
                   std::string* error) {
    int64_t total = 0;
    for (const Segment& s : *segments)
        total += s.count;
    const int64_t first = start > 0 ? start : 1;
    const int64_t last = end > 0 && end < total ? end : total;
    if (first > last) {
        *error = "no frames left between /S and /E in " + where;
        return false;
    }
    std::vector<Segment> kept;
    int64_t at = 1; // frame number of the segment's first frame
    for (Segment s : *segments) {
        const int64_t lo = std::max(first, at), hi = std::min(last, at + s.count - 1);
        if (lo <= hi) {
            s.skip += int(lo - at);
            s.count = int(hi - lo + 1);
            kept.push_back(s);
        }
        at += s.count;
    }
    *segments = std::move(kept);
    return true;
}

struct OpenState {
    int files_total = 0; // files named, for the progress text
    int files_seen = 0;
    bool single_file = false;
    bool all_palettised = true;
    int out_w = 0, out_h = 0;
    std::string first_file;
    AVRational rate{0, 0}; // the first timed file's frame rate
    bool has_sound = false;
    bool all_eight_bit = true;
};

// Looks at every file of a line and gives its segments, clipped by the line's /S /E.
bool probe_line(GFILE* g, const ListLine& line, const std::string& where, OpenState* st,
                std::vector<Segment>* segments, std::string* error) {
    GFileImpl* impl = g->impl;
    for (int i = 0; i < line.name.Files(); ++i) {
        const std::string file = line.name.File(i);
        InputInfo info;
        std::string why;
        if (StopRequested()) {
            *error = "";
            return false;
        }
        InputReader* r = InputOpen(file, st->single_file, &info, &why);
        InputClose(r);
        if (!r) {
            *error = "Error reading " + file + ": " + why;
            return false;
        }
        int w = 0, h = 0;
        if (!FilterOutputSize(impl->filters, info.width, info.height, &w, &h, &why)) {
            *error = "Error: " + file + ": " + why;
            return false;
        }
        if (st->first_file.empty()) {
            st->first_file = file;
            st->out_w = w, st->out_h = h;
        } else if (w != st->out_w || h != st->out_h) {
            *error = "Error: " + file + " is " + std::to_string(w) + " x " + std::to_string(h) +
                     " but the first picture is " + std::to_string(st->out_w) + " x " + std::to_string(st->out_h) +
                     "; all pictures must have the same size.";
            return false;
        }
        if (st->rate.num == 0 && info.rate_num > 0) st->rate = AVRational{info.rate_num, info.rate_den};
        st->all_palettised = st->all_palettised && info.palettised;
        st->all_eight_bit = st->all_eight_bit && info.eight_bit;
        st->has_sound = st->has_sound || info.has_sound;
        segments->push_back(Segment{file, 0, info.frames, info.frames, info.entries});
        if (++st->files_seen % 50 == 0 && st->files_total > 50 &&
            report(g,
                   "Checking picture " + std::to_string(st->files_seen) + " of " + std::to_string(st->files_total) +
                       "...",
                   GFILE_STATUS)) {
            *error = "";
            return false;
        }
    }
    return clip_segments(segments, line.start, line.end, where, error);
}

// Names, files and the whole-source /S /E: the segments, and what the files hold.
bool plan_segments(GFILE* g, OpenState* st, std::string* error) {
    GFileImpl* impl = g->impl;
    const std::string spec = g->name;
    if (spec.empty()) {
        *error = "no input file given";
        return false;
    }
    std::vector<ListLine> lines;
    if (!read_names(spec, impl, &lines, error)) return false;
    st->single_file = lines.size() == 1 && lines[0].name.digits == 0 && !IsListName(spec);
    for (const ListLine& line : lines)
        st->files_total += line.name.Files();
    for (const ListLine& line : lines) {
        std::vector<Segment> run;
        const std::string where = IsListName(spec) ? spec + " line " + std::to_string(line.line) : spec;
        if (!probe_line(g, line, where, st, &run, error)) return false;
        impl->segments.insert(impl->segments.end(), run.begin(), run.end());
        int64_t total = 0;
        for (const Segment& s : impl->segments)
            total += s.count;
        if (total > kMaxSourceFrames) {
            *error = "too many frames in " + spec;
            return false;
        }
    }
    // The whole-source /S and /E count frames from 1 over everything the name gives.
    int64_t total = 0;
    for (const Segment& s : impl->segments)
        total += s.count;
    if (impl->opts.start > total) {
        *error = "the starting frame /S" + std::to_string(impl->opts.start) + " lies past the last frame (" +
                 std::to_string(total) + ")";
        return false;
    }
    g->first_frame = impl->opts.start > 0 ? impl->opts.start - 1 : 0;
    if (!clip_segments(&impl->segments, impl->opts.start, impl->opts.end, spec, error)) return false;
    std::set<std::string> seen(impl->inputs.begin(), impl->inputs.end());
    for (const Segment& s : impl->segments)
        if (seen.insert(s.file).second) impl->inputs.push_back(s.file);
    return true;
}

// Frame rates and the frame count. Pictures carry no timing: 15 frames per second unless /F
// forces a rate. /F relabels the input's rate; /A then adds or drops frames to reach its own.
void set_timing(GFILE* g, const OpenState& st) {
    GFileImpl* impl = g->impl;
    const GFileOptions& o = impl->opts;
    const bool timed = st.rate.num > 0;
    AVRational in = timed ? st.rate : AVRational{15, 1};
    // The switches' fractions are kept as written ("2.5" is 25/10), as the rate plan has
    // always seen them.
    if (o.fps_num > 0 && o.fps_den > 0) in = AVRational{o.fps_num, o.fps_den};
    AVRational out = in;
    if (o.adjust_num > 0 && o.adjust_den > 0) out = AVRational{o.adjust_num, o.adjust_den};
    const AVRational real = timed ? st.rate : in;
    g->tb_num = uint32_t(out.den);
    g->tb_den = uint32_t(out.num);
    g->in_tb_num = uint32_t(real.den);
    g->in_tb_den = uint32_t(real.num);
    const uint64_t d = (uint64_t(g->tb_num) * 100000 + g->tb_den / 2) / g->tb_den; // 1/100000 s
    g->frame_rate = -static_cast<int32_t>(d > 0x7fffffff ? 0x7fffffff : (d ? d : 1));

    int64_t frames = 0;
    for (const Segment& s : impl->segments)
        frames += s.count;
    if (o.adjust_num > 0 && o.adjust_den > 0) {
        impl->filters.out_rate_num = out.num;
        impl->filters.out_rate_den = out.den;
        frames = av_rescale_rnd(frames, int64_t(out.num) * in.den, int64_t(out.den) * in.num, AV_ROUND_NEAR_INF);
    }
    impl->filters.in_rate_num = in.num;
    impl->filters.in_rate_den = in.den;
    g->frame_count = int(std::clamp<int64_t>(frames, 1, kMaxSourceFrames));
}

void choose_palettes(GFILE* g, const OpenState& st) {
    GFileImpl* impl = g->impl;
    const GFileOptions& o = impl->opts;
    const int kind = o.mode % 100 == 0 ? 1 : int(o.mode % 100);
    const int system = o.system_colors < 0 ? 0 : o.system_colors;
    if (o.palette_file[0])
        impl->mode = PaletteMode::fixed;
    else if (kind == 3)
        impl->mode = PaletteMode::scenes;
    else if (kind == 1 && st.all_palettised && !impl->filters.NeedsColours() && o.colors < 0 &&
             o.palette_start < 0 && o.rotation < 0 && system != 1)
        impl->mode = PaletteMode::copy;
    else
        impl->mode = PaletteMode::whole;
    // /D0 puts the system colours into every palette made here, /D1 into any palette.
    impl->layout = MakePaletteLayout(o.colors, o.palette_start, o.rotation, system != 2);
    impl->filters.truecolour = impl->mode != PaletteMode::copy;
    impl->high_colour = !st.all_eight_bit;
    g->new_palettes = impl->mode != PaletteMode::copy;
}

// /&: the palette of a picture file, copied when it is palettised, else made from it.
bool take_palette_file(GFILE* g, std::string* error) {
    GFileImpl* impl = g->impl;
    const GFileOptions& o = impl->opts;
    const std::string file = o.palette_file;
    impl->inputs.push_back(file);
    const int system = o.system_colors < 0 ? 0 : o.system_colors;
    InputInfo info;
    std::string why;
    InputReader* r = InputOpen(file, true, &info, &why);
    AVFrame* f = av_frame_alloc();
    bool ok = r && f && InputRead(r, f, &why) == 1;
    InputClose(r);
    if (ok && f->format == AV_PIX_FMT_PAL8) {
        impl->layout = MakePaletteLayout(o.colors, o.palette_start, o.rotation, system == 1);
        const auto* pal = reinterpret_cast<const uint32_t*>(f->data[1]);
        for (int i = 0; i < 256; ++i) {
            impl->made[3 * i] = uint8_t(pal[i] >> 16);
            impl->made[3 * i + 1] = uint8_t(pal[i] >> 8);
            impl->made[3 * i + 2] = uint8_t(pal[i]);
        }
        if (system == 1) PutSystemColours(impl->made);
    } else if (ok) {
        // Through a filter run of its own for the colours (rgb24), then a palette as for
        // any truecolour picture.
        FilterSettings plain;
        FramePipe* pipe = PipeCreate(plain);
        AVFrame* rgb = av_frame_alloc();
        ok = rgb && PipePush(pipe, f, &why) && PipePush(pipe, nullptr, &why) && PipePull(pipe, rgb, &why) == 1;
        if (ok) {
            ColourSample sample(impl->layout.count);
            sample.Add(rgb->data[0], rgb->width, rgb->height, size_t(rgb->linesize[0]));
            ok = BuildPalette(sample, impl->layout, impl->made) > 0;
            if (!ok) why = "no palette could be made from it";
        }
        av_frame_free(&rgb);
        PipeClose(pipe);
    }
    av_frame_free(&f);
    if (!ok) {
        *error = "Error reading the palette picture " + file + ": " + why;
        return false;
    }
    ColourMapInit(impl->map, impl->made, impl->layout.first, impl->layout.count);
    impl->map_ready = true;
    return true;
}

// The input frames the first pass is to take from memory: as many of the last ones as the
// budget holds, judged by the size of the first. The frames before them that the palette
// does not sample may be passed over without decoding them where the coding allows.
void plan_kept_inputs(GFILE* g) {
    GFileImpl* impl = g->impl;
    const size_t each = impl->kept_inputs.bytes;
    if (!impl->keep_inputs || each == 0) return;
    int64_t total = 0;
    for (const Segment& s : impl->segments)
        total += s.count;
    impl->read_all_from = int(std::max<int64_t>(0, total - int64_t(impl->kept_inputs.budget / each)));
}

// One palette for the whole input, from up to kPaletteSampleFrames frames spread evenly.
bool make_whole_palette(GFILE* g, std::string* error) {
    GFileImpl* impl = g->impl;
    const int n = g->frame_count;
    const int step = (n + kPaletteSampleFrames - 1) / kPaletteSampleFrames;
    const int last_sampled = (n - 1) - (n - 1) % step;
    // Frames between the samples are passed over unfiltered where the filters allow it.
    const bool skip = impl->filters.FrameByFrame();
    ColourSample sample(impl->layout.count);
    RestartDelivery(g);
    impl->keep_inputs = true;
    for (int i = 0; i <= last_sampled; i += skip ? step : 1) {
        if (report(g, "Making the palette: frame " + std::to_string(i + 1) + " of " + std::to_string(n) + "...",
                   GFILE_STATUS) ||
            !NextFilteredFrame(g)) {
            *error = "";
            return false;
        }
        if (i == 0) plan_kept_inputs(g);
        const AVFrame* f = impl->frame;
        if (i % step == 0) sample.Add(f->data[0], f->width, f->height, size_t(f->linesize[0]));
        if (skip && i < last_sampled && !SkipFrames(g, step - 1)) {
            *error = "";
            return false;
        }
    }
    // The rest of the input is read as well, and the last frames read are kept for the first
    // pass, which then need not decode them again.
    ReadToEnd(g);
    impl->keep_inputs = false;
    RestartDelivery(g);
    if (BuildPalette(sample, impl->layout, impl->made) == 0) {
        *error = "Error: no palette could be made for " + std::string(g->name) + ".";
        return false;
    }
    ColourMapInit(impl->map, impl->made, impl->layout.first, impl->layout.count);
    impl->map_ready = true;
    return true;
}

bool prepare_palettes(GFILE* g, std::string* error) {
    GFileImpl* impl = g->impl;
    switch (impl->mode) {
    case PaletteMode::copy:
        if (!PointLut(impl->filters.colour_expression, impl->lut)) {
            *error = "Error: the colour switches give no usable table.";
            return false;
        }
        return true;
    case PaletteMode::fixed: return take_palette_file(g, error);
    case PaletteMode::whole: return make_whole_palette(g, error);
    case PaletteMode::scenes: return true;
    }
    return true;
}

// Everything GFileOpen does after the allocation; false with the message in *error (empty
// when the progress routine asked to stop).
bool open_source(GFILE* g, std::string* error) {
    GFileImpl* impl = g->impl;
    std::string why;
    if (!FilterSettingsFrom(impl->opts, &impl->filters, &why)) {
        *error = "Error: " + why;
        return false;
    }
    OpenState st;
    if (!plan_segments(g, &st, error)) return false;
    choose_palettes(g, st);
    set_timing(g, st);
    g->has_sound = st.single_file && st.has_sound;
    g->picture_width = st.out_w;
    g->width = (st.out_w + 3) & ~3;
    g->height = st.out_h;
    g->total_size = uint64_t(st.out_w) * uint64_t(st.out_h) * (st.all_eight_bit ? 1u : 3u) * uint64_t(g->frame_count);
    g->total_size_frames = g->frame_count;
    impl->padded_pixels = size_t(g->width) * size_t((g->height + 3) & ~3);
    PlanPictures(impl->kept_pictures, g->frame_count, impl->padded_pixels, KeptFrameBudgets().pictures);
    impl->kept_inputs.budget = KeptFrameBudgets().inputs;
    g->pixels = static_cast<uint8_t*>(std::calloc(impl->padded_pixels, 1));
    impl->input = av_frame_alloc();
    impl->frame = av_frame_alloc();
    impl->last = av_frame_alloc();
    if (!g->pixels || !impl->input || !impl->frame || !impl->last) {
        *error = "Error: not enough memory for the pictures of " + std::string(g->name);
        return false;
    }
    RestartDelivery(g);
    if (!prepare_palettes(g, error)) return false;
    g->first_usable = impl->mode == PaletteMode::copy ? 0 : impl->layout.first;
    g->usable_count = impl->mode == PaletteMode::copy ? 256 : impl->layout.count;
    return true;
}

} // namespace

int GFileCommandLine(char* text, GFileOptions* opts) {
    *opts = GFileOptions{};
    opts->mode = static_cast<uint32_t>(GetSwitchNum(text, 'Z', 0));
    opts->get_word = static_cast<uint32_t>(GetSwitchNum(text, 'T', 0));
    opts->start = GetSwitchNum(text, 'S', -1);
    opts->end = GetSwitchNum(text, 'E', -1);
    GetSwitchFractional(text, 'F', &opts->fps_num, &opts->fps_den, 0, 0);
    GetSwitchFractional(text, 'A', &opts->adjust_num, &opts->adjust_den, 0, 0);
    opts->colors = GetSwitchNum(text, 'Q', -1);
    opts->palette_start = GetSwitchNum(text, 'I', -1);
    opts->palette_every = GetSwitchNum(text, 'U', -1);
    opts->rotation = GetSwitchNum(text, '$', -1);
    opts->system_colors = GetSwitchNum(text, 'D', -1);
    opts->denoise = GetSwitchNum(text, '~', -1);
    opts->smooth = GetSwitchNum(text, ':', -1);
    opts->deinterlace = GetSwitchNum(text, ';', -1);
    opts->contrast = GetSwitchNum(text, '{', -1);
    opts->clamp = GetSwitchNum(text, '}', -1);
    opts->brightness = GetSwitchNum(text, '[', -1);
    GetSwitchFractional(text, ']', &opts->gamma_num, &opts->gamma_den, 0, 0);
    opts->scale_width = GetSwitchNum(text, '(', -1);
    opts->scale_height = GetSwitchNum(text, ')', -1);
    opts->sub_x = GetSwitchNum(text, 'X', -1);
    opts->sub_y = GetSwitchNum(text, 'Y', -1);
    opts->sub_w = GetSwitchNum(text, 'W', -1);
    opts->sub_h = GetSwitchNum(text, 'H', -1);
    GetSwitchStr(text, '&', opts->palette_file, sizeof opts->palette_file, "");
    bool ok = true;
    if (opts->fps_den != 0 && opts->fps_num <= 0) ok = false;
    if (opts->adjust_den != 0 && opts->adjust_num <= 0) ok = false;
    // 0 means "from the first" / "to the last", like an absent switch.
    if (opts->start == 0) opts->start = -1;
    if (opts->end == 0) opts->end = -1;
    if (opts->start < -1 || opts->end < -1) ok = false;
    if (opts->start > 0 && opts->end > 0 && opts->end < opts->start) ok = false;
    // The ranges of README.md's table.
    ok = ok && opts->mode % 100 <= 3 && opts->mode / 100 <= 2 && opts->get_word <= 2;
    ok = ok && in_range(opts->colors, 1, 256) && in_range(opts->palette_start, 0, 255);
    ok = ok && in_range(opts->palette_every, 0, kMaxSourceFrames) && in_range(opts->rotation, 0, 255);
    ok = ok && in_range(opts->system_colors, 0, 2) && in_range(opts->denoise, 0, 1);
    ok = ok && in_range(opts->smooth, 0, 100) && in_range(opts->contrast, 0, 127);
    ok = ok && in_range(opts->clamp, 0, 255) && in_range(opts->brightness, 0, 1000);
    const int d = opts->deinterlace;
    ok = ok && (d == -1 || d == 0 || d == 1 || d == 2 || d == 8 || d == 9 || d == 10);
    if (opts->gamma_den != 0)
        ok = ok && opts->gamma_num > 0 && opts->gamma_den > 0 && int64_t(opts->gamma_num) <= 10 * int64_t(opts->gamma_den);
    ok = ok && in_range(opts->scale_width, 1, 16384) && in_range(opts->scale_height, 1, 16384);
    ok = ok && in_range(opts->sub_x, 0, 16383) && in_range(opts->sub_y, 0, 16383);
    ok = ok && in_range(opts->sub_w, 1, 16384) && in_range(opts->sub_h, 1, 16384);
    return ok ? 1 : 0;
}

namespace {
std::atomic<int (*)()> g_stop_check{nullptr};
} // namespace

void GFileSetStopCheck(int (*stop)()) {
    g_stop_check = stop;
}

bool StopRequested() {
    int (*stop)() = g_stop_check.load();
    return stop && stop() != 0;
}

GFILE* GFileOpen(const char* name, const GFileOptions* opts, const char* verb, GFileProgress progress) {
    InputQuietLibraries();
    auto* g = static_cast<GFILE*>(std::calloc(1, sizeof(GFILE)));
    if (!g) return nullptr;
    g->impl = new GFileImpl;
    g->progress = progress;
    // A longer name would be cut here and could name another file.
    if (name && std::strlen(name) >= sizeof g->name) {
        report(g, "Error opening " + std::string(name, 60) + "...: the name is longer than " +
                      std::to_string(sizeof g->name - 1) + " characters",
               GFILE_ERROR);
        GFileClose(g);
        return nullptr;
    }
    std::snprintf(g->name, sizeof g->name, "%s", name ? name : "");
    std::snprintf(g->verb, sizeof g->verb, "%s", verb ? verb : "Reading");
    if (opts) g->impl->opts = *opts;
    std::string error;
    if (!open_source(g, &error)) {
        // A stop asked for is no failure of the input: nothing to say.
        if (!error.empty() && !StopRequested())
            report(g, error.rfind("Error", 0) == 0 ? error : "Error opening " + std::string(g->name) + ": " + error,
                   GFILE_ERROR);
        GFileClose(g);
        return nullptr;
    }
    return g;
}

int GFileGet(GFILE* g, const GFileOptions*, uint32_t get_word) {
    GFileImpl* impl = g->impl;
    if (impl->failed || impl->delivered >= g->frame_count) return 0;
    if (report(g,
               std::string(g->verb) + " frame " + std::to_string(impl->delivered + 1) + " of " +
                   std::to_string(g->frame_count) + "...",
               GFILE_STATUS))
        return 0;
    if (!DeliverFrame(g, int((get_word >> 8) & 0xFF))) return 0;
    ++impl->delivered;
    return 1;
}

void GFileReset(GFILE* g) {
    if (g) RestartDelivery(g);
}

void GFileClose(GFILE* g) {
    if (!g) return;
    GFileImpl* impl = g->impl;
    InputClose(impl->reader);
    PipeClose(impl->pipe);
    av_frame_free(&impl->input);
    av_frame_free(&impl->frame);
    av_frame_free(&impl->last);
    ClearInputs(impl->kept_inputs);
    delete impl;
    std::free(g->pixels);
    std::free(g);
}

const char* GFileInputName(const GFILE* g, int i) {
    if (!g || i < 0 || i >= static_cast<int>(g->impl->inputs.size())) return nullptr;
    return g->impl->inputs[static_cast<size_t>(i)].c_str();
}
