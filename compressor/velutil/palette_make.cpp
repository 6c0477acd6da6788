// Usable ranges, system colours and best-case palettes.
#include "compressor/velutil/palette_make.h"

#include <libimagequant.h>

#if defined(__unix__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kEmpty = 0xFFFFFFFFu;

// Each picture gives the quantizer at most about this many pixels, evenly spread: plenty for
// a palette, and the quantizer's time grows with what it is given.
constexpr int kSamplePixels = 16384;
// libimagequant's speed (1 slowest to 10 fastest). Measured on 640 x 480 pictures: 7 makes a
// palette in a tenth of the default's (4) time, with a mean squared colour error about 7%
// higher.
constexpr int kQuantizerSpeed = 7;

// The 20 colours a palettised Windows display keeps for itself: entries 0-9 and 246-255.
constexpr uint8_t kSystemLow[10][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                       {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                       {192, 220, 192}, {166, 202, 240}};
constexpr uint8_t kSystemHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                        {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                        {0, 255, 255},   {255, 255, 255}};

uint32_t hash(uint32_t c) {
    return (c * 2654435761u) >> 8;
}

// Brightness first, then the value: a stable order that puts similar colours together.
bool darker(uint32_t a, uint32_t b) {
    auto luma = [](uint32_t c) { return 299 * (c >> 16) + 587 * ((c >> 8) & 0xFF) + 114 * (c & 0xFF); };
    const uint32_t la = luma(a), lb = luma(b);
    return la != lb ? la < lb : a < b;
}

void put_colour(uint8_t palette[768], int index, uint32_t c) {
    palette[3 * index] = uint8_t(c >> 16);
    palette[3 * index + 1] = uint8_t(c >> 8);
    palette[3 * index + 2] = uint8_t(c);
}

// libimagequant shares its work out over OpenMP threads. The samples here are too small for
// that to save any time, while OpenMP's idle threads wait by spinning, between the parallel
// steps and for a while after the last one, and so cost several times the processor time of
// the palette itself. This keeps the quantizer on the calling thread: the team size is a
// setting of the thread that starts a parallel step, so nothing else in the process changes,
// and the previous size is put back. The OpenMP runtime is looked up where libimagequant
// loaded it, so that the setting reaches the runtime the quantizer actually uses.
class QuantizerOnThisThread {
  public:
    QuantizerOnThisThread() {
#if defined(__unix__)
        set_ = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
        auto get = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
        if (!set_ || !get) {
            set_ = nullptr;
            return;
        }
        previous_ = get();
        set_(1);
#endif
    }
    ~QuantizerOnThisThread() {
        if (set_) set_(previous_);
    }
    QuantizerOnThisThread(const QuantizerOnThisThread&) = delete;
    QuantizerOnThisThread& operator=(const QuantizerOnThisThread&) = delete;

  private:
    void (*set_)(int) = nullptr;
    int previous_ = 1;
};

// libimagequant's palette for the sample, at most `count` colours (2..256); false on failure.
bool quantize(const ColourSample& sample, int count, std::vector<uint32_t>& colours) {
    QuantizerOnThisThread one_thread;
    liq_attr* attr = liq_attr_create();
    if (!attr) return false;
    liq_set_max_colors(attr, std::max(count, 2));
    liq_set_speed(attr, kQuantizerSpeed);
    liq_histogram* hist = liq_histogram_create(attr);
    bool ok = hist != nullptr;
    for (const ColourSample::Picture& p : sample.pictures) {
        if (!ok) break;
        liq_image* image = liq_image_create_rgba(attr, p.rgba.data(), p.width, p.height, 0);
        ok = image && liq_histogram_add_image(hist, attr, image) == LIQ_OK;
        if (image) liq_image_destroy(image);
    }
    liq_result* result = nullptr;
    ok = ok && liq_histogram_quantize(hist, attr, &result) == LIQ_OK && result;
    if (ok) {
        const liq_palette* pal = liq_get_palette(result);
        for (unsigned i = 0; i < pal->count && colours.size() < size_t(count); ++i)
            colours.push_back(uint32_t(pal->entries[i].r) << 16 | uint32_t(pal->entries[i].g) << 8 |
                              pal->entries[i].b);
    }
    if (result) liq_result_destroy(result);
    if (hist) liq_histogram_destroy(hist);
    liq_attr_destroy(attr);
    return ok && !colours.empty();
}

} // namespace

PaletteLayout MakePaletteLayout(int colours, int start, int rotation, bool system) {
    const int lo = system ? 10 : 0, hi = system ? 246 : 256;
    const int room = std::max(1, hi - lo - std::clamp(rotation, 0, 255));
    PaletteLayout layout;
    layout.system = system;
    layout.count = colours > 0 ? std::min(colours, room) : room;
    if (start >= 0)
        layout.first = std::clamp(start, lo, hi - layout.count);
    else
        layout.first = lo + (hi - lo - layout.count) / 2;
    return layout;
}

void PutSystemColours(uint8_t palette[768]) {
    for (int i = 0; i < 10; ++i) {
        std::memcpy(&palette[3 * i], kSystemLow[i], 3);
        std::memcpy(&palette[3 * (246 + i)], kSystemHigh[i], 3);
    }
}

ColourSample::ColourSample(int limit_) : limit(limit_) {
    size_t size = 64;
    while (size < size_t(std::max(limit, 1)) * 4)
        size *= 2;
    table.assign(size, kEmpty);
}

void ColourSample::Add(const uint8_t* rgb, int width, int height, size_t stride) {
    if (width <= 0 || height <= 0) return;
    const size_t mask = table.size() - 1;
    for (int y = 0; y < height && !overflow; ++y) {
        const uint8_t* row = rgb + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + 3 * size_t(x);
            const uint32_t c = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            size_t at = hash(c) & mask;
            while (table[at] != kEmpty && table[at] != c)
                at = (at + 1) & mask;
            if (table[at] == c) continue;
            if (int(exact.size()) >= limit) {
                overflow = true;
                break;
            }
            table[at] = c;
            exact.push_back(c);
        }
    }
    if (overflow) {
        exact.clear();
        exact.shrink_to_fit();
        table.clear();
        table.shrink_to_fit();
    }
    int step = 1;
    while (int64_t(width / step) * (height / step) > kSamplePixels)
        ++step;
    Picture pic;
    pic.width = (width + step - 1) / step;
    pic.height = (height + step - 1) / step;
    pic.rgba.resize(size_t(pic.width) * size_t(pic.height) * 4);
    uint8_t* out = pic.rgba.data();
    for (int y = 0; y < height; y += step) {
        const uint8_t* row = rgb + size_t(y) * stride;
        for (int x = 0; x < width; x += step) {
            std::memcpy(out, row + 3 * size_t(x), 3);
            out[3] = 255;
            out += 4;
        }
    }
    pictures.push_back(std::move(pic));
}

int BuildPalette(const ColourSample& sample, const PaletteLayout& layout, uint8_t palette[768]) {
    std::memset(palette, 0, 768);
    if (layout.system) PutSystemColours(palette);
    std::vector<uint32_t> colours;
    bool ok = true;
    if (sample.Exact() && int(sample.exact.size()) <= layout.count) {
        colours = sample.exact;
    } else if (layout.count == 1) {
        // One colour: the mean of the sample (the quantizer needs room for two).
        uint64_t sum[3] = {}, n = 0;
        for (const ColourSample::Picture& p : sample.pictures)
            for (size_t i = 0; i < p.rgba.size(); i += 4, ++n)
                for (int c = 0; c < 3; ++c)
                    sum[c] += p.rgba[i + size_t(c)];
        if (n) colours.push_back(uint32_t((sum[0] + n / 2) / n) << 16 | uint32_t((sum[1] + n / 2) / n) << 8 |
                                 uint32_t((sum[2] + n / 2) / n));
    } else {
        ok = quantize(sample, layout.count, colours);
    }
    if (!ok) return 0;
    std::sort(colours.begin(), colours.end(), darker);
    const int placed = std::min(int(colours.size()), layout.count);
    for (int i = 0; i < placed; ++i)
        put_colour(palette, layout.first + i, colours[size_t(i)]);
    return placed;
}
