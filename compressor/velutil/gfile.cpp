// Picture sources: single pictures, numbered series and list files, read into 8-bit
// frames. The frame plan (which file gives which frame) is built at open, so sizes are
// checked before any work starts.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compressor/velutil/bmp_reader.h"
#include "compressor/velutil/velutil_file.h"
#include "compressor/velutil/velutil_gfile.h"

struct GFileImpl {
    std::vector<std::string> frames; // file of each delivered frame, in order
    std::vector<std::string> inputs; // every file read (list files included)
    int next = 0;                    // index of the next frame to deliver
    size_t padded_pixels = 0;
};

namespace {

constexpr int kMaxFrames = 1 << 22;

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ends_with_ci(const std::string& s, const char* tail) {
    std::string t = tail;
    return s.size() >= t.size() && lower(s.substr(s.size() - t.size())) == t;
}

// Expands "Exam???.BMP*1-149" into its file names. A name without '*' is one file.
bool expand_series(const std::string& spec, std::vector<std::string>* out, std::string* error) {
    size_t star = spec.rfind('*');
    size_t last_sep = spec.find_last_of("/\\");
    if (star == std::string::npos || (last_sep != std::string::npos && star < last_sep)) {
        out->push_back(spec);
        return true;
    }
    std::string pattern = spec.substr(0, star);
    std::string range = spec.substr(star + 1);
    char* end = nullptr;
    long first = std::strtol(range.c_str(), &end, 10);
    long last = first;
    if (end == range.c_str()) {
        *error = "bad frame range after '*' in \"" + spec + "\" (expected first-last)";
        return false;
    }
    if (*end == '-') {
        const char* b = end + 1;
        last = std::strtol(b, &end, 10);
        if (end == b) {
            *error = "bad frame range after '*' in \"" + spec + "\" (expected first-last)";
            return false;
        }
    }
    if (*end != 0 || first < 0 || last < first || last - first >= kMaxFrames) {
        *error = "bad frame range after '*' in \"" + spec + "\" (expected first-last)";
        return false;
    }
    size_t q = pattern.find('?', last_sep == std::string::npos ? 0 : last_sep);
    if (q == std::string::npos) {
        *error = "no '?' digit places in the series name \"" + spec + "\"";
        return false;
    }
    size_t digits = 0;
    while (q + digits < pattern.size() && pattern[q + digits] == '?')
        ++digits;
    for (long n = first; n <= last; ++n) {
        char num[32];
        std::snprintf(num, sizeof num, "%0*ld", static_cast<int>(digits), n);
        out->push_back(pattern.substr(0, q) + num + pattern.substr(q + digits));
    }
    return true;
}

// Applies a 1-based /S /E pair (-1 = absent) to a run of frames.
bool clip_range(std::vector<std::string>* frames, int start, int end, const std::string& where,
                std::string* error) {
    int count = static_cast<int>(frames->size());
    int s = start > 0 ? start : 1;
    int e = end > 0 && end < count ? end : count;
    if (s > e) {
        *error = "no frames left between /S and /E in " + where;
        return false;
    }
    frames->erase(frames->begin() + e, frames->end());
    frames->erase(frames->begin(), frames->begin() + (s - 1));
    return true;
}

bool read_list(const std::string& list, GFileImpl* impl, std::string* error) {
    VELFILE* f = VELFileOpen(65536, list.c_str());
    if (!f) {
        *error = "cannot open the list file " + list;
        return false;
    }
    std::string dir;
    size_t sep = list.find_last_of("/\\");
    if (sep != std::string::npos) dir = list.substr(0, sep + 1);
    char line[VEL_MAX_PATH + 64];
    int line_no = 0;
    bool ok = true;
    while (ok && VELFileGetLine(f, line, sizeof line) >= 0) {
        ++line_no;
        RemoveMinusSwitches(line);
        int s = GetSwitchNum(line, 'S', -1);
        int e = GetSwitchNum(line, 'E', -1);
        Trim(RemoveQuotes(line));
        if (!line[0]) continue;
        std::string name = line;
        std::string where = list + " line " + std::to_string(line_no);
        if (FindSwitch(line)) {
            *error = "unknown switch in " + where;
            ok = false;
            break;
        }
        if (name[0] != '/' && !dir.empty()) name = dir + name;
        std::string plain =
            name.substr(0, name.rfind('*') == std::string::npos ? name.size() : name.rfind('*'));
        if (ends_with_ci(plain, ".lst")) {
            *error = "list files cannot name other list files (" + where + ")";
            ok = false;
            break;
        }
        std::vector<std::string> frames;
        ok = expand_series(name, &frames, error) && clip_range(&frames, s, e, where, error);
        if (ok && impl->frames.size() + frames.size() > static_cast<size_t>(kMaxFrames)) {
            *error = "too many frames in " + list;
            ok = false;
        }
        if (ok) impl->frames.insert(impl->frames.end(), frames.begin(), frames.end());
    }
    VELFileClose(f);
    if (ok && impl->frames.empty()) {
        *error = "the list file " + list + " names no pictures";
        ok = false;
    }
    return ok;
}

bool report(GFILE* g, const std::string& text, int kind) {
    return g->progress ? g->progress(text.c_str(), kind) != 0 : false;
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
    return ok ? 1 : 0;
}

GFILE* GFileOpen(const char* name, const GFileOptions* opts, const char* verb, GFileProgress progress) {
    auto* g = static_cast<GFILE*>(std::calloc(1, sizeof(GFILE)));
    if (!g) return nullptr;
    g->impl = new GFileImpl;
    g->progress = progress;
    std::snprintf(g->name, sizeof g->name, "%s", name ? name : "");
    std::snprintf(g->verb, sizeof g->verb, "%s", verb ? verb : "Reading");
    GFileOptions defaults;
    if (!opts) opts = &defaults;
    GFileImpl* impl = g->impl;
    std::string error;
    std::string spec = g->name;
    size_t star = spec.rfind('*');
    std::string plain = star == std::string::npos ? spec : spec.substr(0, star);
    bool ok = !spec.empty();
    if (!ok) error = "no input file given";
    if (ok && ends_with_ci(plain, ".lst")) {
        impl->inputs.push_back(spec);
        ok = read_list(spec, impl, &error);
    } else if (ok) {
        ok = expand_series(spec, &impl->frames, &error);
    }
    // The whole-source /S and /E count frames from 1 over everything the name gives.
    int total = static_cast<int>(impl->frames.size());
    if (ok && opts->start > total) {
        error = "the starting frame /S" + std::to_string(opts->start) + " lies past the last frame (" +
                std::to_string(total) + ")";
        ok = false;
    }
    if (ok) {
        g->first_frame = opts->start > 0 ? opts->start - 1 : 0;
        ok = clip_range(&impl->frames, opts->start, opts->end, spec, &error);
    }
    // Every picture must exist, be readable and share the first one's size.
    BmpPicture pic;
    for (size_t i = 0; ok && i < impl->frames.size(); ++i) {
        const std::string& file = impl->frames[i];
        if (i == 0 || file != impl->frames[i - 1]) impl->inputs.push_back(file);
        std::string why;
        if (!bmp_load(file.c_str(), &pic, &why, true)) {
            error = "Error reading " + file + ": " + why;
            ok = false;
        } else if (i == 0) {
            g->width = pic.width;
            g->height = pic.height;
        } else if (pic.width != g->width || pic.height != g->height) {
            error = "Error: " + file + " is " + std::to_string(pic.width) + " x " +
                    std::to_string(pic.height) + " but the first picture is " + std::to_string(g->width) +
                    " x " + std::to_string(g->height) + "; all pictures must have the same size.";
            ok = false;
        }
        if (ok && impl->frames.size() > 50 && i % 50 == 0) {
            if (report(g,
                       "Checking picture " + std::to_string(i + 1) + " of " +
                           std::to_string(impl->frames.size()) + "...",
                       GFILE_STATUS)) {
                GFileClose(g);
                return nullptr;
            }
        }
    }
    if (!ok) {
        report(g, error.rfind("Error", 0) == 0 ? error : "Error opening " + spec + ": " + error, GFILE_ERROR);
        GFileClose(g);
        return nullptr;
    }
    g->frame_count = static_cast<int>(impl->frames.size());
    // Pictures carry no timing: 15 frames per second unless /F forces a rate.
    uint32_t num = 1, den = 15;
    if (opts->fps_num > 0 && opts->fps_den > 0) {
        num = static_cast<uint32_t>(opts->fps_den);
        den = static_cast<uint32_t>(opts->fps_num);
    }
    g->tb_num = g->in_tb_num = num;
    g->tb_den = g->in_tb_den = den;
    uint64_t d = (uint64_t(num) * 100000 + den / 2) / den; // frame duration in 1/100000 s
    g->frame_rate = -static_cast<int32_t>(d > 0x7fffffff ? 0x7fffffff : (d ? d : 1));
    g->total_size = uint64_t(g->width) * uint64_t(g->height) * uint64_t(g->frame_count);
    g->total_size_frames = g->frame_count;
    impl->padded_pixels = size_t(g->width) * size_t((g->height + 3) & ~3);
    g->pixels = static_cast<uint8_t*>(std::calloc(impl->padded_pixels, 1));
    if (!g->pixels) {
        report(g, "Error: not enough memory for the pictures of " + spec, GFILE_ERROR);
        GFileClose(g);
        return nullptr;
    }
    g->first_usable = 0;
    g->usable_count = 256;
    return g;
}

int GFileGet(GFILE* g, const GFileOptions*, uint32_t) {
    GFileImpl* impl = g->impl;
    if (impl->next >= static_cast<int>(impl->frames.size())) return 0;
    int index = impl->next;
    const std::string& file = impl->frames[index];
    if (report(g,
               std::string(g->verb) + " frame " + std::to_string(index + 1) + " of " +
                   std::to_string(g->frame_count) + "...",
               GFILE_STATUS))
        return 0;
    BmpPicture pic;
    std::string why;
    if (!bmp_load(file.c_str(), &pic, &why)) {
        report(g, "Error reading " + file + ": " + why, GFILE_ERROR);
        return 0;
    }
    if (pic.width != g->width || pic.height != g->height) {
        report(g, "Error: " + file + " changed size while being read.", GFILE_ERROR);
        return 0;
    }
    std::memcpy(g->pixels, pic.pixels.data(), pic.pixels.size());
    std::memset(g->pixels + pic.pixels.size(), 0, impl->padded_pixels - pic.pixels.size());
    std::memcpy(g->palette, pic.palette, 768);
    // Copied palettes use every entry. On a replay the caller has put back the range it
    // recorded for this frame; keep it.
    if (!g->replay) {
        g->first_usable = 0;
        g->usable_count = 256;
    }
    impl->next = index + 1;
    return 1;
}

void GFileReset(GFILE* g) {
    if (g) g->impl->next = 0;
}

void GFileClose(GFILE* g) {
    if (!g) return;
    delete g->impl;
    std::free(g->pixels);
    std::free(g);
}

const char* GFileInputName(const GFILE* g, int i) {
    if (!g || i < 0 || i >= static_cast<int>(g->impl->inputs.size())) return nullptr;
    return g->impl->inputs[static_cast<size_t>(i)].c_str();
}
