// The picture source's frames: read the segments' files in order, run the filters, give
// each frame its palette and map it (or copy it), pad it to whole blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "compressor/velutil/gfile_internal.h"
#include "compressor/velutil/reader_support.h"

namespace {

// Scenes: a new palette once the palette holds the picture clearly worse than it held the
// frame it was made from: the mean squared colour error (every 4th pixel of every 4th row)
// over three times that frame's and over it by kSceneMargin (an error of 16 levels in each
// component). A pan or a fade stays below that; a cut to other colours goes far above.
constexpr int kSceneStep = 4;
constexpr double kSceneFactor = 3;
constexpr double kSceneMargin = 3 * 16 * 16;

bool open_segment(GFILE* g, std::string* error) {
    GFileImpl* impl = g->impl;
    const Segment& s = impl->segments[impl->segment];
    InputInfo info;
    std::string why;
    // The file was counted when the source opened; a second count would read it all again.
    impl->reader = InputOpen(s.file, false, &info, &why, s.frames, s.entries);
    if (!impl->reader) {
        *error = "Error reading " + s.file + ": " + why;
        return false;
    }
    impl->segment_read = 0;
    return true;
}

void close_segment(GFileImpl* impl) {
    InputClose(impl->reader);
    impl->reader = nullptr;
    ++impl->segment;
}

// The reader's next wanted frame (inside its segment's /S /E) into impl->input: 1, 0 at the
// end of the input, -1 on an error (the reason in *error).
int read_wanted(GFILE* g, std::string* error) {
    GFileImpl* impl = g->impl;
    for (;;) {
        if (!impl->reader) {
            if (impl->segment >= impl->segments.size()) return 0;
            if (!open_segment(g, error)) return -1;
        }
        const size_t segment = impl->segment;
        const Segment& s = impl->segments[segment];
        std::string why;
        const int got = InputRead(impl->reader, impl->input, &why);
        if (got < 0) {
            *error = "Error reading " + s.file + ": " + why;
            return -1;
        }
        if (got == 0) {
            // Fewer frames than the file's packets promised: the rest of the segment is
            // made up by the last frame (see NextFilteredFrame).
            close_segment(impl);
            continue;
        }
        ++impl->segment_read;
        const bool wanted = impl->segment_read > s.skip;
        const InputPlace place{int(segment), impl->segment_read};
        if (impl->segment_read >= s.skip + s.count) close_segment(impl);
        if (!wanted) continue;
        const InputPlace before = impl->last_read;
        impl->last_read = place;
        impl->input_segment = int(segment);
        ++impl->input_ordinal;
        // Keeping is only a saving: should memory run short, the frames are read again.
        if (impl->keep_inputs && !KeepInput(impl->kept_inputs, impl->input, place, before)) {
            ClearInputs(impl->kept_inputs);
            impl->keep_inputs = false;
        }
        return 1;
    }
}

// The next wanted input frame into impl->input: read, or kept from the opening's reading once
// the reading has come to the frame before the kept ones. 1, 0 at the end, -1 on an error.
int next_input(GFILE* g, std::string* error) {
    GFileImpl* impl = g->impl;
    KeptInputs& kept = impl->kept_inputs;
    if (!impl->from_kept && kept.to_end && !kept.frames.empty() && kept.frames.front().before == impl->last_read)
        impl->from_kept = true;
    if (impl->from_kept) {
        if (kept.frames.empty()) return 0; // the kept frames ran to the end of the input
        impl->input_segment = kept.frames.front().place.segment;
        impl->last_read = kept.frames.front().place;
        ++impl->input_ordinal;
        TakeInput(kept, impl->input);
        return 1;
    }
    return read_wanted(g, error);
}

// Reads input frames until one is handed to the filters, or the input ends (the end is then
// handed over). False on an error.
bool feed_filters(GFILE* g) {
    GFileImpl* impl = g->impl;
    std::string why;
    const int got = next_input(g, &why);
    if (got < 0) return ReportError(g, why);
    if (got == 0) {
        impl->input_ended = true;
        return PipePush(impl->pipe, nullptr, &why) || ReportError(g, "Error in " + std::string(g->name) + ": " + why);
    }
    if (!PipePush(impl->pipe, impl->input, &why))
        return ReportError(g, "Error in " + impl->segments[size_t(impl->input_segment)].file + ": " + why);
    return true;
}

void put_rgb_palette(uint8_t palette[768], const AVFrame* frame, const uint8_t lut[256]) {
    const auto* pal = reinterpret_cast<const uint32_t*>(frame->data[1]);
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = lut[(pal[i] >> 16) & 0xFF];
        palette[3 * i + 1] = lut[(pal[i] >> 8) & 0xFF];
        palette[3 * i + 2] = lut[pal[i] & 0xFF];
    }
}

// A palette made from one frame (scenes).
bool make_scene_palette(GFILE* g, const AVFrame* f) {
    GFileImpl* impl = g->impl;
    ColourSample sample(impl->layout.count);
    sample.Add(f->data[0], f->width, f->height, size_t(f->linesize[0]));
    if (BuildPalette(sample, impl->layout, impl->made) == 0)
        return ReportError(g, "Error: no palette could be made for frame " + std::to_string(impl->delivered + 1) + ".");
    ColourMapInit(impl->map, impl->made, impl->layout.first, impl->layout.count);
    impl->map_ready = true;
    return true;
}

// Moves on to this frame's palette in the palette record (replay).
bool read_replay_palette(GFILE* g) {
    GFileImpl* impl = g->impl;
    std::string why;
    if (impl->replay_open != g->replay_name) {
        if (!FlicPaletteOpen(impl->replay, g->replay_name, &why))
            return ReportError(g, "Error reading the palette record " + std::string(g->replay_name) + ": " + why);
        impl->replay_open = g->replay_name;
    }
    if (!FlicPaletteNext(impl->replay, &why))
        return ReportError(g, "Error reading the palette record " + std::string(g->replay_name) + ": " + why);
    return true;
}

// Sets the map for this frame from the record's palette and the caller's range (replay).
void use_replay_palette(GFILE* g) {
    GFileImpl* impl = g->impl;
    if (!impl->map_ready || std::memcmp(impl->map.palette, impl->replay.palette, 768) != 0 ||
        impl->map.first != g->first_usable || impl->map.count != g->usable_count) {
        ColourMapInit(impl->map, impl->replay.palette, g->first_usable, g->usable_count);
        impl->map_ready = true;
    }
}

// Copies the last real column into the padding columns.
void pad_columns(GFILE* g) {
    if (g->width == g->picture_width) return;
    for (int y = 0; y < g->height; ++y) {
        uint8_t* row = g->pixels + size_t(y) * size_t(g->width);
        std::memset(row + g->picture_width, row[g->picture_width - 1], size_t(g->width - g->picture_width));
    }
}

} // namespace

bool ReportError(GFILE* g, const std::string& text) {
    g->impl->failed = true;
    // Reading that stopped because a stop was asked for is no error of the input.
    if (g->progress && !StopRequested()) g->progress(text.c_str(), GFILE_ERROR);
    return false;
}

int NextFilteredFrame(GFILE* g) {
    GFileImpl* impl = g->impl;
    std::string why;
    for (;;) {
        const int got = PipePull(impl->pipe, impl->frame, &why);
        if (got < 0) return ReportError(g, "Error in " + std::string(g->name) + ": " + why);
        if (got == 1) {
            av_frame_unref(impl->last);
            av_frame_ref(impl->last, impl->frame);
            ++impl->pulled;
            return 1;
        }
        if (impl->input_ended) {
            // The filters gave fewer frames than counted (a rate change rounds, a file may
            // hold fewer frames than packets): the last one stands in for the rest.
            if (!impl->last->buf[0]) return ReportError(g, "Error: " + std::string(g->name) + " gave no frames.");
            av_frame_unref(impl->frame);
            av_frame_ref(impl->frame, impl->last);
            ++impl->pulled;
            return 1;
        }
        if (!feed_filters(g)) return 0;
    }
}

bool SkipFrames(GFILE* g, int count) {
    GFileImpl* impl = g->impl;
    std::string why;
    while (count > 0) {
        // A segment passed over whole need not be opened at all (a series of pictures). Its
        // last frame stands where reading it would have ended.
        if (!impl->reader && !impl->from_kept && impl->segment < impl->segments.size()) {
            const Segment& s = impl->segments[impl->segment];
            if (s.count <= count) {
                count -= s.count;
                impl->last_read = InputPlace{int(impl->segment), s.skip + s.count};
                impl->input_ordinal += s.count;
                ++impl->segment;
                continue;
            }
        }
        // Inside the file being read, the reader passes over frames without decoding them
        // where it can, short of the frames to be kept.
        const int ahead = impl->read_all_from - impl->input_ordinal;
        if (impl->reader && !impl->from_kept && ahead > 1) {
            const Segment& s = impl->segments[impl->segment];
            const int left = s.skip + s.count - impl->segment_read;
            if (impl->segment_read >= s.skip && left > 1) {
                const int passed = InputSkip(impl->reader, std::min({count, left, ahead}), &why);
                if (passed < 0) return ReportError(g, "Error reading " + s.file + ": " + why);
                impl->segment_read += passed;
                impl->input_ordinal += passed;
                impl->last_read = InputPlace{int(impl->segment), impl->segment_read};
                count -= passed;
                // A file that ends early is done with, as when read.
                if (passed < std::min({count + passed, left, ahead}) || impl->segment_read >= s.skip + s.count)
                    close_segment(impl);
                continue;
            }
        }
        const int got = next_input(g, &why);
        if (got < 0) return ReportError(g, why);
        if (got == 0) break;
        --count;
    }
    return true;
}

bool ReadToEnd(GFILE* g) {
    GFileImpl* impl = g->impl;
    std::string why;
    int got;
    while ((got = next_input(g, &why)) == 1) {
    }
    impl->kept_inputs.to_end = got == 0 && impl->keep_inputs && !impl->kept_inputs.frames.empty();
    if (!impl->kept_inputs.to_end) ClearInputs(impl->kept_inputs);
    return impl->kept_inputs.to_end;
}

void RestartDelivery(GFILE* g) {
    GFileImpl* impl = g->impl;
    InputClose(impl->reader);
    impl->reader = nullptr;
    PipeClose(impl->pipe);
    impl->pipe = PipeCreate(impl->filters);
    impl->segment = 0;
    impl->segment_read = 0;
    impl->last_read = InputPlace{};
    impl->input_ordinal = 0;
    impl->from_kept = false;
    impl->input_ended = false;
    impl->pulled = 0;
    impl->delivered = 0;
    impl->failed = false;
    av_frame_unref(impl->last);
    av_frame_unref(impl->frame);
    if (impl->mode == PaletteMode::scenes) {
        impl->map_ready = false;
        impl->scene_fit = 0;
        impl->since_palette = 0;
    }
    FlicPaletteRewind(impl->replay);
}

namespace {

// Turns impl->frame into g->pixels, g->palette and the usable range. On a replay the
// record's palette for the frame has been read.
bool palette_frame(GFILE* g, bool halftone) {
    GFileImpl* impl = g->impl;
    const AVFrame* f = impl->frame;
    const int w = g->picture_width;
    const int format = impl->mode == PaletteMode::copy ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_RGB24;
    if (f->width != w || f->height != g->height || f->format != format)
        return ReportError(g, "Error: the pictures of " + std::string(g->name) + " changed size while being read.");
    if (impl->mode == PaletteMode::copy) {
        for (int y = 0; y < g->height; ++y)
            std::memcpy(g->pixels + size_t(y) * size_t(g->width), f->data[0] + ptrdiff_t(y) * f->linesize[0],
                        size_t(w));
        put_rgb_palette(g->palette, f, impl->lut);
        // Copied palettes use every entry. On a replay the caller has put back the range it
        // recorded for this frame; keep it.
        if (!g->replay) {
            g->first_usable = 0;
            g->usable_count = 256;
        }
    } else {
        if (g->replay) {
            use_replay_palette(g);
        } else {
            if (impl->mode == PaletteMode::scenes) {
                const int every = impl->opts.palette_every > 0 ? impl->opts.palette_every : 1;
                bool renew = !impl->map_ready;
                if (!renew && impl->since_palette >= every) {
                    const double fit = ColourMapError(impl->map, f->data[0], size_t(f->linesize[0]), f->width,
                                                      f->height, kSceneStep);
                    renew = fit > kSceneFactor * impl->scene_fit && fit > impl->scene_fit + kSceneMargin;
                }
                if (renew) {
                    if (!make_scene_palette(g, f)) return false;
                    impl->scene_fit = ColourMapError(impl->map, f->data[0], size_t(f->linesize[0]), f->width,
                                                     f->height, kSceneStep);
                    impl->since_palette = 0;
                }
                ++impl->since_palette;
            }
            g->first_usable = impl->layout.first;
            g->usable_count = impl->layout.count;
        }
        ColourMapPicture(impl->map, f->data[0], size_t(f->linesize[0]), w, g->height, halftone, g->pixels,
                         size_t(g->width));
        std::memcpy(g->palette, impl->map.palette, 768);
    }
    pad_columns(g);
    return true;
}

// Whether a kept frame is what this delivery would give: the same palette (the record's on a
// replay), usable range (the caller's on a replay) and halftoning. Copied palettes depend on
// nothing else; a scene palette made afresh depends on the frames before it.
bool kept_fits(const GFILE* g, const KeptPicture& k, bool halftone) {
    const GFileImpl* impl = g->impl;
    if (impl->mode == PaletteMode::copy) return true;
    if (g->replay)
        return std::memcmp(k.palette, impl->replay.palette, 768) == 0 && k.first_usable == g->first_usable &&
               k.usable_count == g->usable_count && k.halftone == halftone;
    if (impl->mode == PaletteMode::scenes) return false;
    return std::memcmp(k.palette, impl->map.palette, 768) == 0 && k.first_usable == impl->layout.first &&
           k.usable_count == impl->layout.count && k.halftone == halftone;
}

void keep_picture(GFILE* g, bool halftone) {
    GFileImpl* impl = g->impl;
    if (FindPicture(impl->kept_pictures, impl->delivered)) return;
    KeptPicture* k = PictureSlot(impl->kept_pictures, impl->delivered);
    if (!k) return;
    k->pixels.assign(g->pixels, g->pixels + impl->padded_pixels);
    std::memcpy(k->palette, g->palette, 768);
    k->first_usable = g->first_usable;
    k->usable_count = g->usable_count;
    k->halftone = halftone;
}

} // namespace

bool DeliverFrame(GFILE* g, int halftone_control) {
    GFileImpl* impl = g->impl;
    const bool halftone = halftone_control == 1 || (halftone_control == 0 && impl->high_colour);
    if (g->replay && impl->mode != PaletteMode::copy && !read_replay_palette(g)) return false;
    const KeptPicture* k = FindPicture(impl->kept_pictures, impl->delivered);
    if (k && kept_fits(g, *k, halftone)) {
        std::memcpy(g->pixels, k->pixels.data(), k->pixels.size());
        std::memcpy(g->palette, k->palette, 768);
        // On a replay the caller has put back the range it recorded for this frame.
        if (!g->replay) {
            g->first_usable = k->first_usable;
            g->usable_count = k->usable_count;
        }
        return true;
    }
    // Frames given from memory were not taken out of the filters: they catch up first.
    while (impl->pulled < impl->delivered)
        if (!NextFilteredFrame(g)) return false;
    if (!NextFilteredFrame(g) || !palette_frame(g, halftone)) return false;
    keep_picture(g, halftone);
    return true;
}
