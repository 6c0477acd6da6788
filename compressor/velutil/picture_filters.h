// The picture switches' processing, done by FFmpeg's libavfilter, in this order:
//   de-interlacing (/;)   yadif keeping the even (1) or odd (2) lines' field; +8 blends the
//                         fields instead (libpostproc's linear blend)
//   sub-frame (/X /Y /W /H)  crop
//   denoising (/~)        hqdn3d
//   smoothing (/:)        gblur, sigma = percent x 0.03
//   scaling (/( /))       scale, bi-cubic, bi-linear (/Z +100) or box (/Z +200)
//   frame rate (/A)       fps: frames are added or dropped to reach the new rate
//   colours (/} /{ /[ /]) lutrgb: clamp to black, contrast, brightness, gamma, in that order
// and then the pictures come out as rgb24. Palettised pictures that are copied with their
// palettes take only the crop and the frame rate (both keep PAL8 as it is); their colour
// switches are applied to the palette with the same expression (PointLut).
#pragma once

#include <cstdint>
#include <string>

struct AVFrame;
struct GFileOptions;

struct FilterSettings {
    int deinterlace = 0; // /; : 0, 1, 2, 8, 9, 10
    bool crop = false;
    int crop_x = 0, crop_y = 0, crop_w = -1, crop_h = -1; // -1: to the picture's edge
    bool denoise = false;                                 // /~1
    int smooth = 0;                                       // /: percent
    int scale_w = -1, scale_h = -1;                       // /( /); -1: keep (or keep the aspect)
    int scale_kind = 0;                                   // 0 bi-cubic, 1 bi-linear, 2 box
    // Frames go in stamped at in_rate frames per second; out_rate (when nonzero) is /A.
    int in_rate_num = 15, in_rate_den = 1;
    int out_rate_num = 0, out_rate_den = 0;
    std::string colour_expression; // lutrgb expression of `val`; empty: none
    bool truecolour = true;        // rgb24 out; false: PAL8 through (copied palettes)

    // Every frame out is one frame in, filtered on its own (no rate change, no filter that
    // looks at neighbouring frames).
    bool FrameByFrame() const { return out_rate_num <= 0 && deinterlace == 0 && !denoise; }
    // Any switch that needs the pictures as colours rather than indices.
    bool NeedsColours() const {
        return deinterlace != 0 || denoise || smooth > 0 || scale_w > 0 || scale_h > 0;
    }
};

// The settings of the picture switches. False with a reason for a value out of range.
bool FilterSettingsFrom(const GFileOptions& opts, FilterSettings* s, std::string* error);

// The size a picture of in_w x in_h comes out as. False with a reason when the sub-frame
// does not lie inside the picture or the result is too large.
bool FilterOutputSize(const FilterSettings& s, int in_w, int in_h, int* out_w, int* out_h, std::string* error);

// The colour switches' table for palettes: lut[v] for v = 0..255, computed exactly as lutrgb
// computes its own. Identity without an expression.
bool PointLut(const std::string& expression, uint8_t lut[256]);

struct FramePipe;

FramePipe* PipeCreate(const FilterSettings& s);
// Hands over an input frame (its references are taken) or, with null, the end of input.
// A frame of another size or format than the one before ends the current filter run and
// starts a new one.
bool PipePush(FramePipe* p, AVFrame* frame, std::string* error);
// 1: a frame in `out`; 0: more input is needed (or everything is out after the end).
// -1 on an error.
int PipePull(FramePipe* p, AVFrame* out, std::string* error);
// Null is allowed.
void PipeClose(FramePipe* p);
