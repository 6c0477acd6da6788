/*
 * Renders one viewer frame as an n x n grid of supersamples. For each sample the frame centre is
 * shifted, the z-buffer is cleared and filled by raster_craft, and the pixels' winning primitives
 * are shaded into a running colour sum. Shading runs either on the calling thread or split by rows
 * across several threads. When threaded, each thread has its own ShadingContext, material copies
 * and picture copies, so sampler caches are not shared. The accumulator holds blue, green, red
 * doubles per pixel, and its weight turns the sum into a mean that present_channel rounds to
 * bytes. allocate_frame_buffers must run first, and vm.scale_h must already hold the view scale.
 */
#include "converter/viewer/render_frame.h"

#include <thread>
#include <vector>

#include "converter/driver/checked_alloc.h"
#include "converter/import/model.h"
#include "converter/import/scene_link.h"
#include "converter/viewer/camera.h"
#include "converter/viewer/craft.h"
#include "converter/viewer/shading.h"
#include "converter/voxel/material_copies.h"
#include "converter/voxel/surface_sampling.h"

namespace {

// The face material callback of a shading thread: the thread's own copy of
// the material, with sampler caches of its own (the pixels stay shared).
Material* material_copy(void* user, const Material* shared) {
    // user is the MaterialCopies that set_up_context gave this thread's context.
    return &own_material(*static_cast<MaterialCopies*>(user), *shared);
}

// A thread's context: its own background copy and, when it shares the
// scene with other threads, its own copies of every sampled picture.
void set_up_context(ShadingContext& context, const RenderScene& scene, MaterialCopies* copies) {
    init_shading_context(context, *scene.background);
    // The single-thread path passes no copies, so it shades with the shared pictures and keeps the
    // face material callback that init_shading_context set.
    if (copies == nullptr) {
        return;
    }
    const Model& model = *scene.craft->scene_link->model;
    for (uint32_t i = 0; i < model.ball_count; ++i) {
        TextureImage* picture = model.balls[i].material->texture_map;
        // A ball without a texture counts as already known and is skipped. A picture shared by
        // several balls is copied only once.
        bool known = picture == nullptr;
        for (int k = 0; k < context.picture_copies && !known; ++k) {
            known = context.picture_shared[k] == picture;
        }
        // At most four distinct pictures get copies; any further picture stays shared.
        if (!known && context.picture_copies < 4) {
            const int k = context.picture_copies++;
            context.picture_shared[k] = picture;
            context.picture_copy[k] = *picture;
            // The copy keeps the shared pixels but starts with an empty sampler cache of its own.
            context.picture_copy[k].cached_offset = kNoCachedTexel;
        }
    }
    context.face_material = material_copy;
    context.face_material_user = copies;
}

// Shades the rows y = first, first + stride, ... into the accumulator.
void shade_rows(ShadingContext& context, const ShadingScene& shading, const ZBufferEntry* zbuffer,
                ColourAccumulator& accumulator, const Vec3* row_starts, const FrameSize& frame, bool first_sample,
                int first, int stride) {
    ViewState& vm = context.vm;
    const int W = frame.width;
    // Rows are interleaved. With stride 3, the thread with first 1 shades rows 1, 4, 7 and so on.
    for (int y = first; y < frame.height; y += stride) {
        vm.y = static_cast<uint32_t>(y);
        vm.row_start = row_starts[y];
        // pixel_direction then walks the row by subtracting column_step once per column, as d(x,
        // y) in raster.h does.
        vm.pixel_direction = vm.row_start;
        const ZBufferEntry* row = zbuffer + static_cast<size_t>(y) * W;
        double* out = accumulator.pixels + static_cast<size_t>(y) * accumulator.width * 3;
        for (int x = 0; x < W; ++x) {
            vm.x = static_cast<uint32_t>(x);
            // The left neighbour's entry lets the shading step the previous pixel direction
            // instead of recomputing it. Column 0 has no neighbour.
            const Colour c = shade_pixel(context, shading, row[x], x > 0 ? &row[x - 1] : nullptr, frame);
            double* px = out + 3 * x;
            // The first sample overwrites the accumulator, so it needs no clearing; later samples
            // add onto the sum.
            if (first_sample) {
                px[0] = c.blue;
                px[1] = c.green;
                px[2] = c.red;
            } else {
                px[0] += c.blue;
                px[1] += c.green;
                px[2] += c.red;
            }
            vm.pixel_direction.x -= vm.column_step.x;
            vm.pixel_direction.y -= vm.column_step.y;
            vm.pixel_direction.z -= vm.column_step.z;
        }
    }
}

// Faces that won a pixel get their screen terms lazily while shading; with
// several threads they are all set up before, from the same values.
void set_up_raised_faces(const Craft& craft, const ViewState& vm, const FrameSize& frame) {
    const SceneLink& link = *craft.scene_link;
    for (uint32_t i = 0; i < link.model->triangle_count; ++i) {
        // Doing the lazy setup here, from one vm, lowers every flag before the threads start. No
        // shading thread then writes a face record another reads.
        if (link.face_raster_records[i].needs_setup == 1) {
            set_up_face_terms(link.face_raster_records[i], vm, frame);
        }
    }
}

void shade_frame(ViewerFrameBuffers& buffers, ViewState& vm, const RenderScene& scene, const FrameSize& frame,
                 bool first_sample, int threads) {
    const Camera& cam = *scene.cam;
    // Row starts by repeated subtraction, exactly as one walk down the rows.
    std::vector<Vec3> row_starts(frame.height);
    Vec3 start = vm.row_start;
    for (int y = 0; y < frame.height; ++y) {
        row_starts[y] = start;
        start.x -= vm.row_step.x;
        start.y -= vm.row_step.y;
        start.z -= vm.row_step.z;
    }
    const ShadingScene shading{scene.lights, scene.light_count, scene.craft->scene_link->model, cam.eye};
    if (threads <= 1) {
        ShadingContext context;
        set_up_context(context, scene, nullptr);
        context.vm = vm;
        shade_rows(context, shading, buffers.zbuffer, buffers.accumulator, row_starts.data(), frame, first_sample, 0,
                   1);
        // Only the single-thread path hands the walked view state back to the caller.
        vm = context.vm;
        return;
    }
    // Must precede the threads; otherwise a face shared by several rows could be set up from
    // several threads at once.
    set_up_raised_faces(*scene.craft, vm, frame);
    std::vector<ShadingContext> contexts(threads);
    std::vector<MaterialCopies> copies(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        set_up_context(contexts[t], scene, &copies[t]);
        // Each thread starts from its own copy of vm and moves its own pixel position.
        contexts[t].vm = vm;
    }
    // Threads 1 onward run as workers, while the calling thread shades the rows of thread 0.
    for (int t = 1; t < threads; ++t) {
        workers.emplace_back([&, t] {
            shade_rows(contexts[t], shading, buffers.zbuffer, buffers.accumulator, row_starts.data(), frame,
                       first_sample, t, threads);
        });
    }
    shade_rows(contexts[0], shading, buffers.zbuffer, buffers.accumulator, row_starts.data(), frame, first_sample, 0,
               threads);
    for (std::thread& w : workers) {
        w.join();
    }
    // Copies are freed only after every worker has joined.
    for (MaterialCopies& c : copies) {
        free_material_copies(c);
    }
}

} // namespace

void allocate_frame_buffers(ViewerFrameBuffers& buffers, uint16_t display_width, uint16_t display_height) {
    const size_t pixels = static_cast<size_t>(display_width) * display_height;
    buffers.display_width = display_width;
    buffers.display_height = display_height;
    // An empty area still allocates one entry rather than asking for zero bytes.
    buffers.zbuffer = static_cast<ZBufferEntry*>(checked_malloc((pixels > 0 ? pixels : 1) * sizeof(ZBufferEntry)));
    for (size_t i = 0; i < pixels; ++i) {
        buffers.zbuffer[i] = ZBufferEntry{0.0, nullptr};
    }
    ColourAccumulator& a = buffers.accumulator;
    a.pixels = static_cast<double*>(checked_malloc((pixels > 0 ? pixels : 1) * 3 * sizeof(double)));
    for (size_t i = 0; i < pixels * 3; ++i) {
        a.pixels[i] = 0.0;
    }
    a.width = display_width;
    a.height = display_height;
    // Twenty-four bytes per pixel: three doubles of eight bytes each.
    a.row_bytes = static_cast<uint16_t>(display_width * 24);
    a.weight = 1.0;
    SupersampleState& s = buffers.supersample;
    s = SupersampleState{};
    // One sample per frame with no offset, so render_frame's sample grid runs once at (cx, cy).
    s.n = 1;
    s.n2 = 1;
    s.half_width = 0.0;
    s.step = 1.0;
}

void render_frame(ViewerFrameBuffers& buffers, ViewState& vm, const RenderScene& scene, const FrameSize& frame,
                  const PresentStep& present, int threads) {
    const Camera& cam = *scene.cam;
    const double S = vm.scale_h;
    const double* lateral = cam.view_axes.m[1];
    const double* flatside = cam.view_axes.m[2];
    const double* forward = cam.view_axes.m[0];
    // Both steps are subtracted per column and per row, matching d(x, y) in raster.h.
    vm.column_step = {S * lateral[0], S * lateral[1], S * lateral[2]};
    vm.row_step = {S * flatside[0], S * flatside[1], S * flatside[2]};

    SupersampleState& s = buffers.supersample;
    // The grid starts half_width steps above and left of the centre. With n = 2, half_width 0.5
    // and step 0.5, the samples sit at cx - 0.25 and cx + 0.25 in each axis.
    s.start_x = frame.cx - s.half_width * s.step;
    s.start_y = frame.cy - s.half_width * s.step;
    s.sample = 0;
    s.y = s.start_y;
    for (s.j = 0; s.j < s.n; ++s.j) {
        s.x = s.start_x;
        for (s.i = 0; s.i < s.n; ++s.i) {
            FrameSize sample = frame;
            sample.cx = s.x;
            sample.cy = s.y;
            // The accumulator holds a sum, and weight 1 / (samples so far) makes it their mean.
            // After the third sample, present divides by 3.
            buffers.accumulator.weight = 1.0 / (s.sample + 1);
            clear_zbuffer(buffers.zbuffer, sample);
            // Called even for an empty area, since raster_craft puts the camera into craft terms
            // before its own early return.
            raster_craft(buffers.zbuffer, vm, cam, *scene.craft, scene.scratch, sample);
            // This is d(0, 0) for this sample's centre; shade_frame derives every row start from
            // it.
            vm.row_start = {forward[0] + sample.cx * vm.column_step.x + sample.cy * vm.row_step.x,
                            forward[1] + sample.cx * vm.column_step.y + sample.cy * vm.row_step.y,
                            forward[2] + sample.cx * vm.column_step.z + sample.cy * vm.row_step.z};
            if (sample.width > 0 && sample.height > 0) {
                shade_frame(buffers, vm, scene, sample, s.sample == 0, threads);
            }
            // Each sample is presented at once, so the picture refines as samples accumulate.
            if (present.present != nullptr) {
                present.present(present.user, buffers.accumulator, frame.width, frame.height);
            }
            ++s.sample;
            s.x += s.step;
        }
        s.y += s.step;
    }
}

uint8_t present_channel(double value, double weight) {
    // Adding 0.5 and then truncating rounds to nearest. A sum of 100.4 at weight 0.5 gives 50.7,
    // stored as 50.
    const double v = value * weight + 0.5;
    // Past 255 (also where a 16-bit truncation would wrap round) it is 255.
    if (v >= 255.0) {
        return 255;
    }
    // Negative values and NaN both fail this test and give 0.
    if (!(v >= 0.0)) {
        return 0;
    }
    return static_cast<uint8_t>(v);
}

void copy_to_pixels(const ColourAccumulator& accumulator, uint16_t width, uint16_t height, uint8_t* pixels,
                    size_t pitch) {
    const double weight = accumulator.weight;
    for (int y = 0; y < height; ++y) {
        const double* in = accumulator.pixels + static_cast<size_t>(y) * accumulator.width * 3;
        // pitch is a byte count per output row and can exceed 4 x width.
        uint8_t* out = pixels + y * pitch;
        for (int x = 0; x < width; ++x) {
            // Bytes go out in the accumulator's blue, green, red order, with the fourth byte zero.
            out[4 * x + 0] = present_channel(in[3 * x + 0], weight);
            out[4 * x + 1] = present_channel(in[3 * x + 1], weight);
            out[4 * x + 2] = present_channel(in[3 * x + 2], weight);
            out[4 * x + 3] = 0;
        }
    }
}

void copy_to_rgb(const ColourAccumulator& accumulator, uint16_t width, uint16_t height, uint8_t* rgb) {
    const double weight = accumulator.weight;
    for (int y = 0; y < height; ++y) {
        const double* in = accumulator.pixels + static_cast<size_t>(y) * accumulator.width * 3;
        uint8_t* out = rgb + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            // Here the order is reversed to red, green, blue: three bytes per pixel with no row
            // padding.
            out[3 * x + 0] = present_channel(in[3 * x + 2], weight);
            out[3 * x + 1] = present_channel(in[3 * x + 1], weight);
            out[3 * x + 2] = present_channel(in[3 * x + 0], weight);
        }
    }
}
