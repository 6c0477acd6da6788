// What the picture source tests share: a scratch folder, hand-made BMP and FLC files whose
// every byte is known, opening a source with switches, taking all its frames, and measuring
// how far the delivered colours are from the pictures that went in.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compressor/velutil/velutil.h"
#include "tools/media/media_writer.h"

namespace picture_test {

namespace fs = std::filesystem;
using test_media::MediaFrame;

struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "velutil_pictures_XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void WriteBytes(const std::string& name, const std::vector<uint8_t>& b) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A BMP of 1, 4 or 8 bits (palettised, from f.indices / f.palette) or 24 or 32 bits (from
// f.rgb), bottom-up, rows padded to 4 bytes.
inline std::vector<uint8_t> MakeBmp(const MediaFrame& f, int bits) {
    const int colours = bits <= 8 ? 1 << bits : 0;
    const uint32_t stride = ((uint32_t(f.width) * bits + 31) / 32) * 4;
    const uint32_t offset = 14 + 40 + 4 * colours;
    std::vector<uint8_t> b(offset + stride * uint32_t(f.height), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, uint32_t(f.width));
    put32(22, uint32_t(f.height));
    b[26] = 1;
    b[28] = uint8_t(bits);
    put32(46, uint32_t(colours));
    for (int i = 0; i < colours; ++i) {
        b[54 + 4 * size_t(i)] = f.palette[3 * size_t(i) + 2];
        b[55 + 4 * size_t(i)] = f.palette[3 * size_t(i) + 1];
        b[56 + 4 * size_t(i)] = f.palette[3 * size_t(i)];
    }
    for (int y = 0; y < f.height; ++y) {
        uint8_t* row = &b[offset + stride * uint32_t(f.height - 1 - y)];
        for (int x = 0; x < f.width; ++x) {
            const size_t at = size_t(y) * size_t(f.width) + size_t(x);
            if (bits <= 8) {
                const int per = 8 / bits, shift = (per - 1 - x % per) * bits;
                row[x / per] = uint8_t(row[x / per] | f.indices[at] << shift);
            } else {
                const int bytes = bits / 8;
                row[x * bytes] = f.rgb[3 * at + 2];
                row[x * bytes + 1] = f.rgb[3 * at + 1];
                row[x * bytes + 2] = f.rgb[3 * at];
                if (bytes == 4) row[x * bytes + 3] = 255;
            }
        }
    }
    return b;
}

// A palettised frame of `colours` distinct colours in a pattern that tells rows, columns and
// channels apart.
inline MediaFrame FewColours(int width, int height, int colours, int seed) {
    MediaFrame f = test_media::IndexedFrame(width, height, seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.indices[size_t(y) * width + x] = uint8_t((x / 3 + y / 2 * 5 + seed) % colours);
    return f;
}

// The truecolour form of a palettised frame.
inline MediaFrame AsColours(const MediaFrame& f) {
    if (f.indices.empty()) return f;
    MediaFrame out;
    out.width = f.width;
    out.height = f.height;
    out.rgb.resize(f.indices.size() * 3);
    for (size_t i = 0; i < f.indices.size(); ++i)
        for (int c = 0; c < 3; ++c)
            out.rgb[3 * i + size_t(c)] = f.palette[3 * size_t(f.indices[i]) + size_t(c)];
    return out;
}

// A frame as the source delivered it.
struct Got {
    int width = 0, picture_width = 0, height = 0;
    std::vector<uint8_t> pixels; // width x padded height
    std::vector<uint8_t> palette;
    int first_usable = 0, usable_count = 0;
    // The picture's colours (picture_width x height x r, g, b).
    MediaFrame Colours() const {
        MediaFrame f;
        f.width = picture_width;
        f.height = height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < picture_width; ++x)
                for (int c = 0; c < 3; ++c)
                    f.rgb.push_back(palette[3 * size_t(pixels[size_t(y) * size_t(width) + size_t(x)]) + size_t(c)]);
        return f;
    }
};

inline std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
}

inline int Progress(const char* text, int kind) {
    if (kind == GFILE_ERROR || kind == GFILE_MESSAGE) Messages().push_back(text);
    return 0;
}

inline GFILE* Open(const std::string& name, const std::string& switches = "", GFileOptions* keep = nullptr) {
    std::vector<char> line(switches.begin(), switches.end());
    line.push_back(0);
    RemoveMinusSwitches(line.data());
    GFileOptions opts;
    EXPECT_TRUE(GFileCommandLine(line.data(), &opts)) << switches;
    if (keep) *keep = opts;
    Messages().clear();
    return GFileOpen(name.c_str(), &opts, "Analyzing", Progress);
}

// The frame last fetched.
inline Got TakeCurrent(const GFILE* g) {
    Got f;
    f.width = g->width;
    f.picture_width = g->picture_width;
    f.height = g->height;
    f.pixels.assign(g->pixels, g->pixels + size_t(g->width) * size_t((g->height + 3) & ~3));
    f.palette.assign(g->palette, g->palette + 768);
    f.first_usable = g->first_usable;
    f.usable_count = g->usable_count;
    return f;
}

// Every frame of the source; halftone is the /T value.
inline std::vector<Got> TakeAll(GFILE* g, int halftone = 0) {
    std::vector<Got> out;
    GFileOptions opts;
    const uint32_t word = (uint32_t(halftone) | uint32_t(halftone) << 16) << 8;
    while (GFileGet(g, &opts, word))
        out.push_back(TakeCurrent(g));
    return out;
}

// Mean absolute difference per colour component of two truecolour frames of one size.
inline double MeanError(const MediaFrame& a, const MediaFrame& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

// Writes palettised frames as an FLC through the library's own writer.
inline bool WriteFlc(const std::string& name, const std::vector<MediaFrame>& frames, int speed_ms) {
    VELOFLIC* f = VELOFlicCreate(name.c_str(), frames[0].width, frames[0].height, speed_ms);
    if (!f) return false;
    bool ok = true;
    for (const MediaFrame& m : frames)
        ok = VELOFlicPutNext(f, m.indices.data(), m.palette.data()) && ok;
    return VELOFlicClose(f) == 0 && ok;
}

} // namespace picture_test
