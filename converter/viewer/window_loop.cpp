/*
 * Runs the viewer's frame loop. run_viewer opens the screen at a width taken from the resolution
 * setting and a height of three quarters of that. Each frame it measures elapsed time, pumps keys
 * and input, and steps the controls, render width, craft, camera and lights. It then renders
 * through present_to_screen onto the platform's back surface and flips it. cam, light, atmoscoe
 * and render_width_setting are shared state read and changed here. When the key table shows
 * Escape, end_viewer prints the closing text, closes the platform and ends the process with code
 * 0; a failed open also ends it with 0.
 */
#include "converter/viewer/window_loop.h"

#include <cmath>
#include <thread>

#include "common/console.h"
#include "converter/driver/process_end.h"
#include "converter/driver/settings.h"
#include "converter/import/model.h"
#include "converter/import/pictures.h"
#include "converter/import/scene_link.h"
#include "converter/viewer/background.h"
#include "converter/viewer/camera.h"
#include "converter/viewer/controls.h"
#include "converter/viewer/craft.h"
#include "converter/viewer/frame_values.h"
#include "converter/viewer/procedural_pictures.h"
#include "converter/viewer/render_frame.h"
#include "converter/viewer/scene.h"
#include "converter/viewer/window_platform.h"

// The caller's Vertex array is reused as ProjectedVertex storage, one per slot, so each projected
// vertex must fit in a Vertex.
static_assert(sizeof(ProjectedVertex) <= sizeof(Vertex), "the scratch array holds one projected vertex per slot");

namespace {

// The first frames clear the screen so that both surfaces start black.
constexpr double kClearingTime = 1.2;
// Below this many pixels a frame is shaded on one thread: starting threads
// would cost more than it saves.
constexpr int kThreadedPixels = 40000;

// Counter readings in ticks, with the ticks per second.
struct FrameTimer {
    uint64_t frequency, current, previous;
};

// Seconds since the previous call, e.g. 16,666,667 ticks at 1e9 per second give about 0.0167 s;
// each call moves current into previous.
double timer_reading(FrameTimer& t) {
    t.previous = t.current;
    t.current = platform_counter();
    return static_cast<double>(t.current - t.previous) / static_cast<double>(t.frequency);
}

// Given to render_frame as the present step: the accumulator is copied into the locked back
// surface, then the flip shows it as the front.
void present_to_screen(void* user, const ColourAccumulator& accumulator, uint16_t width, uint16_t height) {
    auto* platform = static_cast<Platform*>(user);
    size_t pitch = 0;
    uint8_t* pixels = platform_lock(platform, &pitch);
    copy_to_pixels(accumulator, width, height, pixels, pitch);
    platform_flip(platform);
}

[[noreturn]] void end_viewer(Platform* platform) {
    console_print("%d pictures\n", 0);
    console_print("Do not spend too much time touching up the vxls output from\n");
    console_print("this program because you will have to throw it all out when\n");
    console_print("a new version of this program comes out because then you\n");
    console_print("should regenerate all the vxls since at the moment this program\n");
    console_print("is still a little buggy or incomplete.\n");
    platform_close(platform);
    end_process(0);
}

int shading_threads(const FrameSize& frame) {
    // 160 x 120 = 19,200 pixels stays on one thread; 320 x 240 = 76,800 may use more.
    if (static_cast<int>(frame.width) * frame.height < kThreadedPixels) {
        return 1;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the count is unknown, read here as 1; more than 8 cores
    // still gives 8.
    return cores == 0 ? 1 : static_cast<int>(cores > 8 ? 8 : cores);
}

} // namespace

void run_viewer(Craft& craft, ViewerPictures& pictures, Vertex* scratch) {
    Background background{};
    choose_background(background, &pictures.b);
    make_dudv_map(&pictures.c, &pictures.c_dudv);

    char value[kSettingsBuffer];
    read_profile_value("resolution", value);
    const uint16_t display_width = display_width_for(ini_low8(value));
    const uint16_t display_height = static_cast<uint16_t>(display_width * 0.75);

    char error[256] = "";
    Platform* platform = platform_open("brickcast", display_width, display_height, error, sizeof error);
    // No display: the reason is printed and the process ends with code 0 without entering the
    // loop.
    if (platform == nullptr) {
        console_print("\nno display for the viewer: %s ", error);
        end_process(0);
    }

    ViewerFrameBuffers buffers;
    allocate_frame_buffers(buffers, display_width, display_height);
    platform_clear(platform);

    FrameTimer timer{platform_frequency(), 0, 0};
    timer.current = platform_counter();
    // This first reading only primes previous, so the first frame's dt counts from here.
    timer_reading(timer);

    Model& model = *craft.scene_link->model;
    uint8_t keys[kKeyCount] = {};
    double total_time = 0.0;
    ViewState vm{};
    const RenderScene scene{&cam, &craft, light, kLightCount, &background,
                            reinterpret_cast<ProjectedVertex*>(scratch)};
    const PresentStep present{present_to_screen, platform};

    // keys changes only inside platform_pump, so Escape ends the loop at the check after the frame
    // in which it was pumped.
    while (keys[VK_ESCAPE] == 0) {
        const double dt = capped_frame_time(timer_reading(timer));
        total_time += dt;
        // For the first 1.2 s each frame starts by clearing, before the new frame is drawn.
        if (total_time < kClearingTime) {
            platform_clear(platform);
        }
        platform_pump(platform, keys);
        if (cam.chase_mode != 0) {
            chase_camera_step(cam, craft, dt);
        }
        InputState input{};
        platform_read_input(platform, &input);
        update_controls(dt, keys, input, craft, cam, model.ball_count);

        render_width_setting = step_render_width(render_width_setting, dt, keys[VK_OEM_PLUS] != 0,
                                                 keys[VK_OEM_MINUS] != 0, display_width);
        // While Enter is held the full-size frame is rendered; the waiting text goes onto the
        // front surface first, so it shows during the slow render.
        const bool full_frame = keys[VK_RETURN] != 0;
        const FrameSize frame = render_size(render_width_setting, full_frame, display_width);
        set_view_scale(vm, cam, frame);
        if (full_frame) {
            platform_text(platform, 512, 384, "Please wait, full-screen render is generating.");
        }

        craft_step(atmoscoe, dt, craft);
        // Outside chase mode the camera is placed from the craft after its step; in chase mode it
        // was stepped before the controls.
        if (cam.chase_mode == 0) {
            cockpit_view(cam, craft);
        }
        animate_lights(light, total_time);
        render_frame(buffers, vm, scene, frame, present, shading_threads(frame));
        // After a full frame, the picture just flipped to the front is copied onto the back
        // surface as well.
        if (full_frame) {
            platform_keep(platform);
        }
    }
    end_viewer(platform);
}
