// Picture sources of the utility library.
//
// A source is opened from a name: a single picture, animation or video file, a numbered
// series ("Exam???.BMP*1-149": each '?' is one digit, the range after '*' gives the
// numbers), or a list file (".LST": one file or series per line, each line optionally with
// its own /S# and /E#). Files are read by content: 8-bit BMP and Quaver files by our own
// readers, everything else (flics, AVI, MP4, MOV, MKV, WebM, JPEG, PNG, TIFF, GIF, PCX, TGA,
// other BMP depths) through FFmpeg. The picture switches are applied through FFmpeg's
// filters (picture_filters.h) and every frame comes out as 8-bit palette indices plus a
// 256-entry palette: copied from palettised inputs, or made (libimagequant) and mapped to.
// compressor/velutil/README.md describes the switches and the palettes.
#pragma once

#include <cstdint>

#include "compressor/velutil/velutil_text.h"

// Kinds of the progress routine's calls.
enum : int {
    GFILE_STATUS = 1,  // status text ("Analyzing frame 12 of 149...")
    GFILE_ERROR = 2,   // error: show the text; the source gives up
    GFILE_ABORT = 3,   // give up without a message
    GFILE_MESSAGE = 4, // show the text; work goes on
};
// Returns nonzero to ask the source to stop.
using GFileProgress = int (*)(const char* text, int kind);

// The picture switches, filled by GFileCommandLine. The caller may adjust `mode` and
// passes `get_word` (transformed as it likes) to GFileGet; the other fields are the
// library's. "Absent" values are -1 unless noted.
struct GFileOptions {
    // Graphics mode (/Z), read as decimal: mode % 100 is 1 copy 8-bit palettes (0 too),
    // 2 one new palette, 3 new palettes on scene changes; + 100 bi-linear, + 200 box scaling.
    uint32_t mode = 0;
    uint32_t get_word = 0;                              // value handed back to GFileGet (/T halftone control)
    int start = -1;                                     // /S first frame (1-based; 0 or absent: -1)
    int end = -1;                                       // /E last frame (1-based; 0 or absent: -1)
    int fps_num = 0, fps_den = 0;                       // /F forced output frame rate (0: none)
    int adjust_num = 0, adjust_den = 0;                 // /A adjusted output frame rate (0: none)
    int colors = -1;                                    // /Q
    int palette_start = -1;                             // /I
    int palette_every = -1;                             // /U
    int rotation = -1;                                  // /$
    int system_colors = -1;                             // /D
    int denoise = -1;                                   // /~
    int smooth = -1;                                    // /:
    int deinterlace = -1;                               // /;
    int contrast = -1;                                  // /{
    int clamp = -1;                                     // /}
    int brightness = -1;                                // /[
    int gamma_num = 0, gamma_den = 0;                   // /] (0: none)
    int scale_width = -1;                               // /(
    int scale_height = -1;                              // /)
    int sub_x = -1, sub_y = -1, sub_w = -1, sub_h = -1; // /X /Y /W /H
    char palette_file[VEL_MAX_PATH] = {};               // /& (empty: none)
};

struct GFileImpl;

struct GFILE {
    char name[VEL_MAX_PATH]; // the name as opened
    // Columns of the frames: the picture's width rounded up to a multiple of 4, the extra
    // columns repeating the picture's last one, so that every column lies in a whole block.
    int width;
    int picture_width; // columns of the picture itself
    int height;        // rows of the pictures (pixels holds them padded, see below)
    // Frame rate value: negative = frame duration in 1/100000 s (absolute value),
    // positive = frame duration in milliseconds.
    int32_t frame_rate;
    int frame_count;               // frames the source delivers (after /S and /E)
    int first_frame;               // 0-based index in the input of the first delivered frame
    uint32_t tb_num, tb_den;       // output frame time: tb_num / tb_den seconds
    uint32_t in_tb_num, in_tb_den; // input frame time
    uint64_t total_size;           // uncompressed size in bytes ...
    int total_size_frames;         // ... measured over this many frames
    int has_sound;                 // the input carries sound
    // The frame last fetched: width x ((height + 3) & ~3) indices, rows top-down; the rows
    // past `height` are 0, the columns past `picture_width` repeat the last one. palette:
    // 256 x (red, green, blue), 0..255 each, 3 spare bytes.
    uint8_t* pixels;
    uint8_t palette[771];
    int first_usable; // first palette index the frame uses
    int usable_count; // number of indices from first_usable on
    int new_palettes; // the source makes palettes of its own (a palette record helps)
    int replay;       // set by the caller: replay the palettes in replay_name
    char replay_name[VEL_MAX_PATH];
    char verb[32]; // status verb ("Analyzing", "Quavering")
    GFileProgress progress;
    GFileImpl* impl;
};

// Takes every picture switch out of the text into opts (defaults first). Returns 1, or 0
// when a value is out of range (opts then holds what was read); the ranges are in
// compressor/velutil/README.md.
int GFileCommandLine(char* text, GFileOptions* opts);
// Opens a source; null on failure after reporting the reason through progress
// (GFILE_ERROR). verb may be null ("Reading").
GFILE* GFileOpen(const char* name, const GFileOptions* opts, const char* verb, GFileProgress progress);
// Fetches the next frame into pixels / palette / usable range. get_word carries the
// halftone control (/T) in bits 8-15. Returns 1, or 0 after the last frame or on an error
// (reported through progress with GFILE_ERROR).
int GFileGet(GFILE* g, const GFileOptions* opts, uint32_t get_word);
// Back to the first frame (and, when `replay` is set, to the first recorded palette).
void GFileReset(GFILE* g);
// Null is allowed.
void GFileClose(GFILE* g);

// A check the picture and sound readers make while they read (through FFmpeg's interrupt
// callback) and between the files of a source at open: when it answers nonzero, reading stops
// at once and the source gives up without an error message, as when its progress routine asks
// to stop. Process-wide; null (the default) never stops. The compressor answers its cancel flag.
void GFileSetStopCheck(int (*stop)());

// Every file the source reads, for duplicate checks: the i-th name, or null past the end.
const char* GFileInputName(const GFILE* g, int i);
