// make_test_clips: writes palettised test clips for the video compressor, as series of 8-bit
// BMP pictures f001.bmp, f002.bmp, ... in a folder, all with one fixed colour-cube palette.
//
//   make_test_clips <kind> <width> <height> <frames> <folder>
//     sprites  five sprites moving over a still background
//     pan      a slow pan over a larger picture (1 pixel right, 1/2 pixel down per frame)
//     fade     a cross-fade between two pictures
//     zoom     a zoom into the Mandelbrot set with cycling colours: every pixel changes every
//              frame
//     dimming  the sprites clip whose palette darkens a step every 6 frames (same indices,
//              new colours)
//     slides   a slide show: six still pictures, each shown for a sixth of the frames, with
//              hard cuts between them
//
// It prints the series name to hand to the compressor ("<folder>/f???.bmp*1-<frames>").
// The benchmark includes this file with MAKE_TEST_CLIPS_NO_MAIN defined and calls
// test_clips::WriteTestClip itself.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace test_clips {

// Palette: a 6 x 7 x 6 cube of red, green, blue levels (252 entries), then four greys.
inline void CubePalette(uint8_t palette[768]) {
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b) {
                const int i = r * 42 + g * 6 + b;
                palette[3 * i] = uint8_t(r * 255 / 5);
                palette[3 * i + 1] = uint8_t(g * 255 / 6);
                palette[3 * i + 2] = uint8_t(b * 255 / 5);
            }
    for (int i = 252; i < 256; ++i)
        palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(32 + (i - 252) * 64);
}

inline uint8_t Level(double v, int levels) {
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    return uint8_t(std::lround(v * (levels - 1) / 255.0));
}

// The nearest cube entry of a colour (components 0..255).
inline uint8_t CubeIndex(double r, double g, double b) {
    return uint8_t(Level(r, 6) * 42 + Level(g, 7) * 6 + Level(b, 6));
}

struct Rgb {
    double r, g, b;
};

// Smooth colour fields with some hard edges, in coordinates of a 320-wide picture so that
// every size shows the same scene.
inline Rgb SceneA(double u, double v) {
    Rgb c{128 + 100 * std::sin(u / 23 + v / 37), 128 + 100 * std::sin(v / 19 - u / 51),
          128 + 90 * std::cos((u + v) / 29)};
    if (std::fmod(u, 80) < 30 && std::fmod(v, 60) < 20) c = {230, 220, 40}; // windows
    if (std::hypot(u - 200, v - 120) < 40) c = {40, 60, 200};               // a disc
    return c;
}

inline Rgb SceneB(double u, double v) {
    const bool check = (int(u / 16) + int(v / 16)) % 2 == 0;
    return Rgb{check ? 220.0 : 60.0 + u / 3, 90 + 80 * std::sin(u / 41),
               check ? 70.0 : 180 + 50 * std::cos(v / 13)};
}

// The zoom's colours: a closed walk around the cube's hue circle in steps of one level, so
// neighbouring entries are distinct colours and a pixel whose colour moves one step changes.
inline std::vector<uint8_t> HueWalk() {
    std::vector<uint8_t> walk;
    int r = 5, g = 0, b = 0;
    auto go = [&](int& level, int to) {
        while (level != to) {
            level += level < to ? 1 : -1;
            walk.push_back(uint8_t(r * 42 + g * 6 + b));
        }
    };
    go(g, 6); // red to yellow
    go(r, 0); // to green
    go(b, 5); // to cyan
    go(g, 0); // to blue
    go(r, 5); // to magenta
    go(b, 0); // back to red
    return walk;
}

// Mandelbrot iterations of one point, up to `limit` (limit for points inside). Only additions
// and multiplications, so every machine computes the same picture.
inline int MandelbrotIterations(double cr, double ci, int limit) {
    double zr = 0, zi = 0;
    for (int n = 0; n < limit; ++n) {
        const double rr = zr * zr, ii = zi * zi;
        if (rr + ii > 4) return n;
        zi = 2 * zr * zi + ci;
        zr = rr - ii + cr;
    }
    return limit;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // rows top-down
};

// A zoom into the Mandelbrot set towards a point on its edge, 4% closer each frame; the
// colours move five steps along the hue walk each frame, inside the set too, so nearly every
// pixel changes every frame.
inline Picture ZoomFrame(int width, int height, int frame) {
    Picture p{width, height, std::vector<uint8_t>(size_t(width) * height)};
    static const std::vector<uint8_t> walk = HueWalk();
    const int steps = int(walk.size());
    constexpr int kLimit = 200;
    double half_width = 0.02; // of the view, in the complex plane
    for (int f = 0; f < frame; ++f)
        half_width *= 0.96;
    const double step = 2 * half_width / width;
    const double centre_r = -0.743643887037151, centre_i = 0.131825904205330;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int n = MandelbrotIterations(centre_r + (x - width / 2) * step,
                                               centre_i + (y - height / 2) * step, kLimit);
            p.pixels[size_t(y) * width + x] = walk[size_t((n == kLimit ? 0 : n + 1) + 5 * frame) % steps];
        }
    return p;
}

// Slide `k` of the slide show: the Mandelbrot zoom at some depth, or one of the two scenes seen
// from somewhere else; no two alike.
inline Picture SlideFrame(int width, int height, int k) {
    if (k % 3 == 0) return ZoomFrame(width, height, 11 * k + 4);
    Picture p{width, height, std::vector<uint8_t>(size_t(width) * height)};
    const double scale = 320.0 / width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = x * scale + 61 * k, v = y * scale + 37 * k;
            const Rgb c = k % 3 == 1 ? SceneA(u, v) : SceneB(u, v);
            p.pixels[size_t(y) * width + x] = CubeIndex(c.r, c.g, c.b);
        }
    return p;
}

inline Picture MakeFrame(const std::string& kind, int width, int height, int frame, int frames) {
    if (kind == "zoom") return ZoomFrame(width, height, frame);
    if (kind == "slides") return SlideFrame(width, height, frame * 6 / std::max(frames, 1));
    Picture p{width, height, std::vector<uint8_t>(size_t(width) * height)};
    const double scale = 320.0 / width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = x * scale, v = y * scale;
            Rgb c;
            if (kind == "pan") {
                c = SceneA(u + frame * scale, v + (frame / 2) * scale);
            } else if (kind == "fade") {
                const double t = frames > 1 ? double(frame) / (frames - 1) : 1.0;
                const Rgb a = SceneA(u, v), b = SceneB(u, v);
                c = {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
            } else {
                c = SceneA(u, v);
            }
            p.pixels[size_t(y) * width + x] = CubeIndex(c.r, c.g, c.b);
        }
    if (kind == "sprites" || kind == "dimming") {
        // Five sprites bouncing at their own speeds: striped squares of 24 x 24 (at 320 wide).
        const int side = std::max(4, int(24 / scale));
        for (int s = 0; s < 5; ++s) {
            const int range_x = width - side, range_y = height - side;
            if (range_x <= 0 || range_y <= 0) break;
            auto bounce = [](int pos, int range) {
                pos %= 2 * range;
                return pos < range ? pos : 2 * range - pos;
            };
            const int x0 = bounce(int((s * 53 + frame * (2 + s)) / scale), range_x);
            const int y0 = bounce(int((s * 31 + frame * (1 + (s * 2) % 5)) / scale), range_y);
            const uint8_t body = uint8_t(s * 50 + 5), stripe = uint8_t(252 + s % 4);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    p.pixels[size_t(y0 + y) * width + x0 + x] = (y * 4 / side) % 2 ? stripe : body;
        }
    }
    return p;
}

// The palette of a frame: the cube, for `dimming` darkened by a tenth more every 6 frames
// (four steps, then again from the full brightness).
inline void FramePalette(const std::string& kind, int frame, uint8_t palette[768]) {
    CubePalette(palette);
    if (kind != "dimming") return;
    const int keep = 10 - (frame / 6) % 4;
    for (int i = 0; i < 768; ++i)
        palette[i] = uint8_t(palette[i] * keep / 10);
}

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// An uncompressed bottom-up 8-bit BMP in memory.
inline std::vector<uint8_t> BmpBytes(const Picture& p, const uint8_t palette[768]) {
    const uint32_t stride = (uint32_t(p.width) + 3) & ~3u, offset = 14 + 40 + 1024;
    std::vector<uint8_t> b = {'B', 'M'};
    Put32(b, offset + stride * uint32_t(p.height));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, uint32_t(p.width));
    Put32(b, uint32_t(p.height));
    Put16(b, 1);
    Put16(b, 8);
    Put32(b, 0);
    Put32(b, stride * uint32_t(p.height));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 256);
    Put32(b, 0);
    for (int i = 0; i < 256; ++i) {
        b.push_back(palette[3 * i + 2]);
        b.push_back(palette[3 * i + 1]);
        b.push_back(palette[3 * i]);
        b.push_back(0);
    }
    for (int row = p.height - 1; row >= 0; --row)
        for (uint32_t x = 0; x < stride; ++x)
            b.push_back(x < uint32_t(p.width) ? p.pixels[size_t(row) * p.width + x] : 0);
    return b;
}

// Writes the whole clip; returns the series name, or an empty text with *error set.
inline std::string WriteTestClip(const std::string& kind, int width, int height, int frames,
                                 const std::string& folder, std::string* error) {
    if (kind != "sprites" && kind != "pan" && kind != "fade" && kind != "zoom" && kind != "dimming" &&
        kind != "slides") {
        *error = "unknown kind \"" + kind + "\" (sprites, pan, fade, zoom, dimming or slides)";
        return {};
    }
    if (width < 8 || height < 8 || width > 4096 || height > 4096 || frames < 1 || frames > 9999) {
        *error = "size must be 8 to 4096 pixels a side and 1 to 9999 frames";
        return {};
    }
    uint8_t palette[768] = {};
    const int digits = frames > 999 ? 4 : 3;
    for (int f = 0; f < frames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%0*d.bmp", digits, f + 1);
        const std::string path = folder + name;
        FramePalette(kind, f, palette);
        const std::vector<uint8_t> bytes = BmpBytes(MakeFrame(kind, width, height, f, frames), palette);
        // Written under a temporary name and renamed, so no half-written picture is left.
        const std::string temp = path + ".part";
        FILE* out = std::fopen(temp.c_str(), "wb");
        bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (out && std::fclose(out) != 0) ok = false;
        if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            std::remove(temp.c_str());
            return {};
        }
    }
    return folder + (digits == 3 ? "/f???.bmp*1-" : "/f????.bmp*1-") + std::to_string(frames);
}

} // namespace test_clips

#ifndef MAKE_TEST_CLIPS_NO_MAIN
int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: make_test_clips <sprites|pan|fade|zoom|dimming|slides> <width> <height> <frames> "
                     "<folder>\n");
        return 2;
    }
    std::string error;
    const std::string series = test_clips::WriteTestClip(argv[1], std::atoi(argv[2]), std::atoi(argv[3]),
                                                         std::atoi(argv[4]), argv[5], &error);
    if (series.empty()) {
        std::fprintf(stderr, "Error making the clip: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", series.c_str());
    return 0;
}
#endif
