// The picture source's inner state, shared by its opening (gfile.cpp) and its frame
// delivery (gfile_frames.cpp).
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compressor/velutil/flic_reader.h"
#include "compressor/velutil/kept_frames.h"
#include "compressor/velutil/palette_make.h"
#include "compressor/velutil/palette_map.h"
#include "compressor/velutil/picture_filters.h"
#include "compressor/velutil/picture_input.h"
#include "compressor/velutil/velutil_gfile.h"

struct AVFrame;

// Frames [skip, skip + count) of one file, which holds `frames` in all.
struct Segment {
    std::string file;
    int skip = 0;
    int count = 0;
    int frames = 0;
    std::shared_ptr<const InputEntries> entries; // where the file may be entered part way
};

enum class PaletteMode {
    copy,   // palettised input: indices and palettes as they are
    whole,  // one best-case palette for the whole input, made at open
    scenes, // a new best-case palette when the picture's colours change
    fixed,  // the palette of the /& picture
};

struct GFileImpl {
    GFileOptions opts;
    FilterSettings filters;
    std::vector<Segment> segments;
    std::vector<std::string> inputs; // every file read, for duplicate checks
    size_t padded_pixels = 0;
    bool high_colour = false; // some input holds more than 256 colours (halftoned by /T0)

    // Delivery (from the first frame after open or reset).
    size_t segment = 0;     // segment being read
    int segment_read = 0;   // its frames read so far (skipped ones included)
    InputReader* reader = nullptr;
    InputPlace last_read;   // the place of the last frame read (before the first: none)
    int input_ordinal = 0;  // wanted input frames passed (read, kept or skipped)
    bool from_kept = false; // the rest of the input comes from kept_inputs
    int input_segment = 0;  // the segment of the frame in `input`
    FramePipe* pipe = nullptr;
    bool input_ended = false;
    int pulled = 0;         // frames taken out of the filters
    int delivered = 0;
    AVFrame* input = nullptr; // scratch for one input frame
    AVFrame* frame = nullptr; // the frame being delivered
    AVFrame* last = nullptr;  // the last frame out of the filters (repeated should they run short)
    bool failed = false;      // an error was reported: nothing more is delivered

    // Colours.
    PaletteMode mode = PaletteMode::copy;
    PaletteLayout layout;
    uint8_t lut[256] = {};      // the colour switches applied to copied palettes
    uint8_t made[768] = {};     // the palette made for (or taken by) the frames
    ColourMap map;
    bool map_ready = false;
    double scene_fit = 0;  // colour error of the frame the palette was made from (scenes)
    int since_palette = 0; // frames since the last new palette (scenes)

    // Replay of a palette record.
    FlicPaletteReader replay;
    std::string replay_open; // name of the record read, empty: none

    // Frames kept in memory: input frames the opening read, for the first pass (while
    // `keep_inputs` is set, every input frame read is kept); finished frames of a pass for
    // the next.
    KeptInputs kept_inputs;
    bool keep_inputs = false;
    // Frames passed over by the opening's reading from this input ordinal on are read all
    // the same, since the first pass is to take them from memory.
    int read_all_from = INT_MAX;
    KeptPictures kept_pictures;
};

// Delivery (gfile_frames.cpp).
// The next frame out of the filters, in impl->frame: 1, or 0 on an error (reported).
int NextFilteredFrame(GFILE* g);
// Passes over the next `count` frames without filtering them. Only for filters that take one
// frame at a time (FilterSettings::FrameByFrame). False on an error (reported).
bool SkipFrames(GFILE* g, int count);
// Reads the input frames left to the end of the input, keeping them (the opening's reading
// for the whole-input palette stops at its last sample). Damage found here is left for the
// pass that reaches it to report: false, and nothing is kept.
bool ReadToEnd(GFILE* g);
// Back before the first frame; keeps what was made at open.
void RestartDelivery(GFILE* g);
// The next frame into g->pixels, g->palette and the usable range: from the kept frames when
// one is kept for it, else read, filtered and given its palette.
bool DeliverFrame(GFILE* g, int halftone_control);
// Reports an error through the progress routine; false.
bool ReportError(GFILE* g, const std::string& text);
