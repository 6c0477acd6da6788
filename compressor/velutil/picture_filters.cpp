// Filter graphs of the picture source.
#include "compressor/velutil/picture_filters.h"
#include "compressor/velutil/reader_support.h"
#include "compressor/velutil/av_library.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/eval.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "compressor/velutil/velutil_gfile.h"

namespace {

// The colour switches as one lutrgb expression of `val`, in integers only so that no
// locale can change how it reads.
std::string colour_expression(const GFileOptions& o) {
    // Each switch that is set wraps the expression built so far, so they apply innermost first in
    // the order below: clamp 16 with brightness 50 gives "(if(lte(val,16),0,val))*50/100".
    std::string e = "val";
    char part[256];
    if (o.clamp > 0) {
        std::snprintf(part, sizeof part, "if(lte(val,%d),0,val)", o.clamp);
        e = part;
    }
    if (o.contrast > 0) {
        // 0 leaves the colours, 64 doubles their distance from the middle grey.
        std::snprintf(part, sizeof part, "((%s)-128)*%d/64+128", e.c_str(), 64 + o.contrast);
        e = part;
    }
    // A negative brightness means the switch is unset, and 100 leaves the values as they are, so
    // neither adds a step.
    if (o.brightness >= 0 && o.brightness != 100) {
        std::snprintf(part, sizeof part, "(%s)*%d/100", e.c_str(), o.brightness);
        e = part;
    }
    // The exponent is gamma_num/gamma_den, so a denominator of 0 (unset) or equal parts add
    // nothing. The clip keeps the base within 0..1 after earlier steps that may leave the range:
    // with 2/1, 128 becomes 255*(128/255)^2, about 64.3.
    if (o.gamma_den > 0 && o.gamma_num != o.gamma_den) {
        std::snprintf(part, sizeof part, "255*pow(clip(%s,0,255)/255,%d/%d)", e.c_str(), o.gamma_num, o.gamma_den);
        e = part;
    }
    // Empty means no colour step at all: graph_text then adds no lutrgb, and PointLut keeps its
    // identity table.
    return e == "val" ? std::string() : e;
}

} // namespace

// Starting from the defaults keeps the fields that no option sets here, such as the rates and
// truecolour.
bool FilterSettingsFrom(const GFileOptions& o, FilterSettings* s, std::string* error) {
    *s = FilterSettings{};
    s->deinterlace = o.deinterlace > 0 ? o.deinterlace : 0;
    // A crop is on as soon as any of the four values is given. A negative X or Y then counts as 0,
    // and a negative W or H stays -1, meaning "to the picture's edge".
    s->crop = o.sub_x >= 0 || o.sub_y >= 0 || o.sub_w >= 0 || o.sub_h >= 0;
    s->crop_x = o.sub_x > 0 ? o.sub_x : 0;
    s->crop_y = o.sub_y > 0 ? o.sub_y : 0;
    s->crop_w = o.sub_w;
    s->crop_h = o.sub_h;
    s->denoise = o.denoise > 0;
    s->smooth = o.smooth > 0 ? o.smooth : 0;
    s->scale_w = o.scale_width;
    s->scale_h = o.scale_height;
    // The hundreds digit of the mode, taken modulo 3, picks the kind: mode 150 gives 1
    // (bi-linear), and mode 300 wraps round to 0 (bi-cubic).
    s->scale_kind = int((o.mode / 100) % 3);
    s->colour_expression = colour_expression(o);
    // Only an explicit 0 fails here; -1 reaches to the edge.
    if (s->crop && (s->crop_w == 0 || s->crop_h == 0))
        return FailWith(error, "the sub-frame /W and /H must be at least 1");
    return true;
}

bool FilterOutputSize(const FilterSettings& s, int in_w, int in_h, int* out_w, int* out_h, std::string* error) {
    int w = in_w, h = in_h;
    if (s.crop) {
        // An open width counts as one pixel, so X must leave at least one column: for a 320-pixel
        // width, /X320 with no /W gives 321 > 320 and is refused. int64_t keeps X + W from
        // overflowing.
        const int64_t right = int64_t(s.crop_x) + (s.crop_w > 0 ? s.crop_w : 1);
        const int64_t bottom = int64_t(s.crop_y) + (s.crop_h > 0 ? s.crop_h : 1);
        if (right > in_w || bottom > in_h) {
            char text[160];
            std::snprintf(text, sizeof text, "the sub-frame /X%d /Y%d /W%d /H%d does not lie inside the %d x %d picture",
                          s.crop_x, s.crop_y, s.crop_w > 0 ? s.crop_w : in_w - s.crop_x,
                          s.crop_h > 0 ? s.crop_h : in_h - s.crop_y, in_w, in_h);
            return FailWith(error, text);
        }
        w = s.crop_w > 0 ? s.crop_w : in_w - s.crop_x;
        h = s.crop_h > 0 ? s.crop_h : in_h - s.crop_y;
    }
    // One scale switch keeps the aspect: the other side is rounded to the nearest pixel.
    const int sw = s.scale_w, sh = s.scale_h;
    if (sw > 0 && sh > 0) {
        w = sw, h = sh;
    } else if (sw > 0) {
        // Halving the divisor rounds to nearest: 320 x 200 scaled to width 640 gives h = (200*640
        // + 160)/320 = 400. The floor of 1 keeps a very thin result from reaching 0.
        h = int(std::max<int64_t>(1, (int64_t(h) * sw + w / 2) / w)), w = sw;
    } else if (sh > 0) {
        w = int(std::max<int64_t>(1, (int64_t(w) * sh + h / 2) / h)), h = sh;
    }
    // The limits are checked on the final size, after both the crop and the scaling.
    if (w > kMaxPictureSide || h > kMaxPictureSide || int64_t(w) * h > kMaxPicturePixels)
        return FailWith(error, "the scaled picture (" + std::to_string(w) + " x " + std::to_string(h) +
                                   ") is too large");
    *out_w = w;
    *out_h = h;
    return true;
}

bool PointLut(const std::string& expression, uint8_t lut[256]) {
    // The identity table is filled first, so that it is what callers get for an empty expression
    // or one that fails to parse.
    for (int v = 0; v < 256; ++v)
        lut[v] = uint8_t(v);
    if (expression.empty()) return true;
    static const char* const names[] = {"val", nullptr};
    AVExpr* expr = nullptr;
    if (av_expr_parse(&expr, expression.c_str(), names, nullptr, nullptr, nullptr, nullptr, 0, nullptr) < 0)
        return false;
    for (int v = 0; v < 256; ++v) {
        const double value = v;
        const double r = av_expr_eval(expr, &value, nullptr);
        // As lutrgb: truncated to an integer, then clipped to the component's range.
        const int i = std::isnan(r) ? 0 : int(r);
        lut[v] = uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
    }
    av_expr_free(expr);
    return true;
}

// ---- filter runs ----------------------------------------------------------------------------

struct FramePipe {
    FilterSettings s;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    // These values are compared with each new frame in PipePush; any difference starts a new run.
    int width = 0, height = 0, format = -1; // the current run's input
    // Stamps keep counting across runs, so a new run's frames follow on in time from the old
    // one's.
    int64_t pushed = 0;                     // frames pushed: the next input stamp
    bool ended = false;
    std::deque<AVFrame*> ready; // frames out of an ended run, or passed through
};

namespace {

bool passes_through(const FilterSettings& s) {
    // Palettised frames that need neither a crop nor a rate change bypass the graph entirely,
    // going straight into the ready queue.
    return !s.truecolour && !s.crop && s.out_rate_num <= 0;
}

std::string graph_text(const FilterSettings& s, int in_w, int in_h) {
    std::vector<std::string> steps;
    char t[512];
    if (s.deinterlace == 1 || s.deinterlace == 2) {
        // send_frame gives one frame out per frame in. Values 8 and above all select the blend,
        // and any other value adds no de-interlacing.
        std::snprintf(t, sizeof t, "yadif=mode=send_frame:parity=%s:deint=all", s.deinterlace == 1 ? "tff" : "bff");
        steps.push_back(t);
    } else if (s.deinterlace >= 8) {
        steps.push_back("pp=lb");
    }
    if (s.crop) {
        const int w = s.crop_w > 0 ? s.crop_w : in_w - s.crop_x;
        const int h = s.crop_h > 0 ? s.crop_h : in_h - s.crop_y;
        std::snprintf(t, sizeof t, "crop=w=%d:h=%d:x=%d:y=%d:exact=1", w, h, s.crop_x, s.crop_y);
        steps.push_back(t);
    }
    if (s.denoise) steps.push_back("hqdn3d");
    if (s.smooth > 0) {
        // Sigma is printed as a fixed-point value from integers, so no locale can change the
        // decimal point: smooth 50 gives 150, written "1.50".
        std::snprintf(t, sizeof t, "gblur=sigma=%d.%02d", s.smooth * 3 / 100, s.smooth * 3 % 100);
        steps.push_back(t);
    }
    if (s.scale_w > 0 || s.scale_h > 0) {
        int w = 0, h = 0;
        // The same rounding as the size reported by FilterOutputSize. scale_kind is within 0..2
        // because of the modulo taken in FilterSettingsFrom.
        FilterOutputSize(s, in_w, in_h, &w, &h, nullptr);
        static const char* const kinds[] = {"bicubic", "bilinear", "area"};
        std::snprintf(t, sizeof t, "scale=w=%d:h=%d:flags=%s", w, h, kinds[s.scale_kind]);
        steps.push_back(t);
    }
    if (s.out_rate_num > 0) {
        std::snprintf(t, sizeof t, "fps=fps=%d/%d:round=near", s.out_rate_num, s.out_rate_den);
        steps.push_back(t);
    }
    if (s.truecolour) {
        steps.push_back("format=rgb24");
        if (!s.colour_expression.empty()) {
            // The quotes keep the commas inside the expression from splitting the filter chain.
            const std::string e = "'" + s.colour_expression + "'";
            steps.push_back("lutrgb=r=" + e + ":g=" + e + ":b=" + e);
        }
    }
    std::string text;
    for (const std::string& step : steps)
        text += (text.empty() ? "" : ",") + step;
    // The "null" filter still links the source to the sink when no steps are needed.
    return text.empty() ? "null" : text;
}

void free_graph(FramePipe* p) {
    if (p->graph) Av().avfilter_graph_free(&p->graph);
    p->source = p->sink = nullptr;
}

bool build_graph(FramePipe* p, const AVFrame* frame, std::string* error) {
    if (!AvOpen(error)) return false;
    p->graph = Av().avfilter_graph_alloc();
    if (!p->graph) return FailWith(error, "not enough memory");
    p->graph->nb_threads = 1; // the source's pictures are small work; the machine is shared
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", frame->width,
                  frame->height, frame->format, p->s.in_rate_den, p->s.in_rate_num);
    int r = Av().avfilter_graph_create_filter(&p->source, Av().avfilter_get_by_name("buffer"), "in", args, nullptr, p->graph);
    if (r >= 0)
        r = Av().avfilter_graph_create_filter(&p->sink, Av().avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         p->graph);
    if (r >= 0) {
        // With the sink limited to one format, the graph converts to it as needed; the list ends
        // with AV_PIX_FMT_NONE.
        const AVPixelFormat formats[] = {p->s.truecolour ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_PAL8, AV_PIX_FMT_NONE};
        r = av_opt_set_int_list(p->sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    }
    AVFilterInOut* outputs = Av().avfilter_inout_alloc();
    AVFilterInOut* inputs = Av().avfilter_inout_alloc();
    if (r >= 0 && outputs && inputs) {
        // The source's output is the open "in" link of the parsed chain, and the sink's input is
        // its open "out" link.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = p->source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = p->sink;
        const std::string text = graph_text(p->s, frame->width, frame->height);
        r = Av().avfilter_graph_parse_ptr(p->graph, text.c_str(), &inputs, &outputs, nullptr);
        if (r >= 0) r = Av().avfilter_graph_config(p->graph, nullptr);
    }
    // Both lists are freed whatever happened; if either allocation failed, r is still non-negative
    // but no graph was parsed.
    Av().avfilter_inout_free(&inputs);
    Av().avfilter_inout_free(&outputs);
    if (r < 0) {
        // Freeing leaves p->graph null, so the next pushed frame tries to build a graph again.
        free_graph(p);
        return FailWith(error, "cannot set up the picture filters (" + AvErrorText(r) + ")");
    }
    p->width = frame->width;
    p->height = frame->height;
    p->format = frame->format;
    return true;
}

// Moves every frame the graph still has into the ready queue.
bool drain(FramePipe* p, std::string* error) {
    for (;;) {
        // A fresh frame is taken for each call; the one left over when the sink runs dry is freed.
        AVFrame* f = av_frame_alloc();
        if (!f) return FailWith(error, "not enough memory");
        const int r = Av().av_buffersink_get_frame(p->sink, f);
        if (r < 0) {
            av_frame_free(&f);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            return FailWith(error, "the picture filters failed (" + AvErrorText(r) + ")");
        }
        p->ready.push_back(f);
    }
}

// Ends the current run: the graph learns where the input ends (the stamp after the last
// frame) so that a rate change fills up to that time, then gives up its frames.
bool end_run(FramePipe* p, std::string* error) {
    if (!p->graph) return true;
    // Closing at the stamp after the last frame lets the fps filter fill out that frame's full
    // duration. PUSH makes the filters produce their frames at once.
    const int r = Av().av_buffersrc_close(p->source, p->pushed, AV_BUFFERSRC_FLAG_PUSH);
    const bool ok =
        r >= 0 ? drain(p, error) : FailWith(error, "the picture filters failed (" + AvErrorText(r) + ")");
    // The graph is freed even when draining fails, so the pipe never holds a run that has already
    // been closed.
    free_graph(p);
    return ok;
}

} // namespace

FramePipe* PipeCreate(const FilterSettings& s) {
    // No graph is built yet: it needs the size and format of the first frame.
    auto* p = new FramePipe;
    p->s = s;
    return p;
}

bool PipePush(FramePipe* p, AVFrame* frame, std::string* error) {
    if (!frame) {
        p->ended = true;
        return end_run(p, error);
    }
    frame->pts = p->pushed++;
    if (passes_through(p->s)) {
        AVFrame* copy = av_frame_alloc();
        if (!copy) return FailWith(error, "not enough memory");
        // The moved frame leaves the caller's frame empty, just as in the path through the graph.
        av_frame_move_ref(copy, frame);
        p->ready.push_back(copy);
        return true;
    }
    if (p->graph && (frame->width != p->width || frame->height != p->height || frame->format != p->format)) {
        // The run's frames are stamped up to this frame; the next run starts at its stamp.
        --p->pushed;
        const bool ended = end_run(p, error);
        ++p->pushed;
        if (!ended) return false;
    }
    if (!p->graph && !build_graph(p, frame, error)) return false;
    const int r = Av().av_buffersrc_add_frame_flags(p->source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    // KEEP_REF gives the source its own reference, so the caller's frame is released here; either
    // way, the pipe takes over its references.
    av_frame_unref(frame);
    if (r < 0) return FailWith(error, "the picture filters failed (" + AvErrorText(r) + ")");
    return true;
}

int PipePull(FramePipe* p, AVFrame* out, std::string* error) {
    av_frame_unref(out);
    // Frames already queued (those from an ended run, or passed through) come out before anything
    // from the current graph.
    if (p->ready.empty() && p->graph) {
        const int r = Av().av_buffersink_get_frame(p->sink, out);
        if (r >= 0) return 1;
        if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
            FailWith(error, "the picture filters failed (" + AvErrorText(r) + ")");
            return -1;
        }
        // EAGAIN and end of stream both give 0.
        return 0;
    }
    if (p->ready.empty()) return 0;
    AVFrame* f = p->ready.front();
    p->ready.pop_front();
    av_frame_move_ref(out, f);
    av_frame_free(&f);
    return 1;
}

void PipeClose(FramePipe* p) {
    if (!p) return;
    free_graph(p);
    // Frames still queued are freed with the pipe.
    for (AVFrame* f : p->ready)
        av_frame_free(&f);
    delete p;
}
