// Writes pictures, animations and videos through FFmpeg's encoders and muxers, so that tests
// and benchmarks can make their inputs at run time in any format the compressor reads (AVI,
// MKV, MP4, animated GIF, PNG, JPEG, TIFF, TGA, PCX, BMP) instead of keeping files in the tree.
//
// A frame is either truecolour (red, green, blue per pixel) or palettised (one index per
// pixel plus a 256-entry palette); it is converted to the encoder's pixel format as needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_media {

struct MediaFrame {
    int width = 0;
    int height = 0;
    // Truecolour: width x height x (r, g, b), rows top-down. Empty for a palettised frame.
    std::vector<uint8_t> rgb;
    // Palettised: width x height indices and 256 x (r, g, b). Empty for a truecolour frame.
    std::vector<uint8_t> indices;
    std::vector<uint8_t> palette;
};

struct MediaSpec {
    std::string container;   // muxer name: "avi", "gif", "matroska", "mp4", "webm", ...
    std::string codec;       // encoder name: "mpeg4", "mjpeg", "gif", "rawvideo", ...
    std::string pixel_format; // the encoder's input format ("yuv420p", "pal8", "rgb24"); empty: its first
    int fps_num = 15, fps_den = 1;
    int64_t bit_rate = 0; // 0: the encoder's default
    int gop = 12;
    // A sound track of a sine tone (signed 16-bit PCM) when sample_rate is nonzero.
    int sample_rate = 0;
    int channels = 1;
};

inline MediaSpec Spec(const std::string& container, const std::string& codec, const std::string& pixel_format = "") {
    MediaSpec spec;
    spec.container = container;
    spec.codec = codec;
    spec.pixel_format = pixel_format;
    return spec;
}

// Writes frames into a container. False with a reason on failure.
bool WriteMedia(const std::string& path, const MediaSpec& spec, const std::vector<MediaFrame>& frames,
                std::string* error);

// Writes one picture as a single file: the encoder's packet is the whole file (png, mjpeg,
// tiff, targa, pcx, bmp). pixel_format chooses the stored form ("pal8", "rgb24", "bgr24",
// "monob", "gray", ...); empty: the encoder's first.
bool WritePicture(const std::string& path, const std::string& codec, const std::string& pixel_format,
                  const MediaFrame& frame, std::string* error);

// Frame makers: a truecolour frame of smooth colour fields with hard-edged shapes, moving
// with `t`; a palettised frame whose pixel (x, y) is (x + 3y + seed) mod 256 over a palette
// of distinct colours.
MediaFrame ColourFrame(int width, int height, int t);
MediaFrame IndexedFrame(int width, int height, int seed);

} // namespace test_media
