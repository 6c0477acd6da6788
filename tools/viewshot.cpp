// viewshot: pictures of a model in the converter's flight viewer, without a
// screen. Loads the model as the converter does (the transform, smoothing,
// material and skybox keys come from "BRICKCAST FE.ini" beside this program
// when it is there, else from defaults), places the chase camera on its
// chase point looking at the craft, and writes the first N frames of the
// flight from the start position as PNG pictures.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/png_writer.h"
#include "converter/driver/checked_alloc.h"
#include "converter/driver/run_sequence.h"
#include "converter/driver/settings.h"
#include "converter/import/pictures.h"
#include "converter/import/reader_3ds.h"
#include "converter/import/scene_link.h"
#include "converter/import/smoothing.h"
#include "converter/viewer/background.h"
#include "converter/viewer/camera.h"
#include "converter/viewer/controls.h"
#include "converter/viewer/craft.h"
#include "converter/viewer/procedural_pictures.h"
#include "converter/viewer/render_frame.h"
#include "converter/viewer/scene.h"
#include "converter/viewer/shading_tables.h"

namespace {

const char kUsage[] =
    "usage: viewshot [--size WxH] [--frames N] [--out DIR] [--offset H,V,D] model.3ds\n"
    "Writes PNG pictures of the model flying its first N frames (30 a second) from\n"
    "the start position in the converter's viewer.\n"
    "  --size WxH     picture size (default 640x480)\n"
    "  --frames N     number of frames (default 1)\n"
    "  --out DIR      folder for frame_000.png, frame_001.png, ... (default .)\n"
    "  --offset H,V,D the chase camera's offset from the craft: horizontal and vertical\n"
    "                 angles in radians and distance, negative behind (default\n"
    "                 -0.6,-0.4,-2.6 x the model's radius)\n"
    "  --help         this text\n"
    "Settings are read from \"BRICKCAST FE.ini\" beside viewshot when it is there.\n"
    "Exit codes: 0 pictures written, 1 the model or a picture failed, 2 bad command line.\n";

// Each frame advances the flight by a thirtieth of a second, so after N frames total_time is N/30.
constexpr double kFrameTime = 1.0 / 30.0;

struct Options {
    int width = 640, height = 480, frames = 1;
    std::string out = ".";
    bool offset_given = false;
    double offset[3] = {0, 0, 0};
    std::string model;
};

// A value option given last has no value and falls through to the dash branch, so it is refused
// like an unknown option.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--size" && has_value) {
            if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2 || o.width < 1 || o.height < 1 ||
                o.width > 4096 || o.height > 4096) {
                return false;
            }
        } else if (a == "--frames" && has_value) {
            // atoi gives 0 for text that is not a number, so such text fails the range check.
            o.frames = std::atoi(argv[++i]);
            if (o.frames < 1 || o.frames > 100000) {
                return false;
            }
        } else if (a == "--out" && has_value) {
            o.out = argv[++i];
        } else if (a == "--offset" && has_value) {
            if (std::sscanf(argv[++i], "%lf,%lf,%lf", &o.offset[0], &o.offset[1], &o.offset[2]) != 3) {
                return false;
            }
            o.offset_given = true;
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else if (o.model.empty()) {
            o.model = a;
        } else {
            return false;
        }
    }
    return !o.model.empty();
}

// Without a settings file beside the program, the model is read with the
// settings the front end starts with, from a file of our own.
void use_default_settings_when_missing() {
    // If the settings file opens, it is used as it is and nothing else changes.
    init_settings_paths();
    FILE* f = std::fopen(ini_path, "rb");
    if (f != nullptr) {
        std::fclose(f);
        return;
    }
    // mkdtemp fills in the X's in place, so the pattern must be a writable array; if it fails, the
    // paths stay as init_settings_paths left them.
    char pattern[] = "/tmp/viewshot-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) {
        return;
    }
    // program_dir keeps its trailing slash; the exit handler drops that slash to get the folder
    // name for rmdir.
    std::snprintf(program_dir, sizeof program_dir, "%s/", dir);
    std::snprintf(ini_path, sizeof ini_path, "%s/BRICKCAST FE.ini", dir);
    FILE* ini = std::fopen(ini_path, "wb");
    if (ini == nullptr) {
        return;
    }
    std::fputs("[main]\r\nmodel_scaler=1\r\nflip_x=0\r\nflip_y=0\r\nflip_z=0\r\nswap_xy=0\r\nswap_yz=0\r\n"
               "swap_zx=0\r\nestimate_origin=0\r\nsgn=1\r\nmaterials=1\r\ntextures=1\r\njdv=0\r\nuse_skybox=0\r\n",
               ini);
    std::fclose(ini);
    // The lambda captures nothing, so it converts to the plain function pointer atexit takes; it
    // runs when main returns, on success and error exits alike.
    std::atexit([] {
        std::remove(ini_path);
        std::string d = program_dir;
        d.pop_back();
        rmdir(d.c_str());
    });
}

// Shared between the frame loop and write_picture through render_frame's user pointer: the loop
// sets frame before each render, and failed ends the loop.
struct PictureSink {
    std::string out;
    int frame;
    bool failed;
};

// Called by render_frame through the PresentStep built in main. It copies the accumulated colours
// to 3 bytes a pixel (640 x 480 gives 921,600 bytes, rows of 1,920) and writes them as PNG.
void write_picture(void* user, const ColourAccumulator& accumulator, uint16_t width, uint16_t height) {
    auto* sink = static_cast<PictureSink*>(user);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    copy_to_rgb(accumulator, width, height, rgb.data());
    char name[32];
    // Numbers are padded to three digits: frame 7 gives frame_007.png, frame 1000 gives
    // frame_1000.png.
    std::snprintf(name, sizeof name, "/frame_%03d.png", sink->frame);
    const std::string path = sink->out + name;
    std::vector<uint8_t> png;
    std::string error;
    if (!encode_png_rgb(width, height, rgb.data(), static_cast<size_t>(width) * 3, png, error) ||
        !write_file_bytes(path, png, error)) {
        std::fprintf(stderr, "Error writing %s: %s\n", path.c_str(), error.c_str());
        // The loop checks failed before the next frame, and main then exits with 1.
        sink->failed = true;
        return;
    }
    std::printf("%s\n", path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    // --help is recognised only as the first argument; anywhere else parse refuses it as an
    // unknown option.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Must run before the model is loaded so that ini_path names a settings file when the reader
    // looks for one.
    use_default_settings_when_missing();

    // The converter's start-up, in its order, without the console banner.
    auto* craft = static_cast<Craft*>(checked_malloc(sizeof(Craft)));
    auto* pictures = static_cast<ViewerPictures*>(checked_malloc(sizeof(ViewerPictures)));
    Material builtin[kBuiltinMaterialCount] = {};
    Model model{};
    init_viewer_tables();
    make_viewer_pictures(pictures);
    set_viewer_scene_constants(builtin, pictures);
    TextureCache cache{};
    // The reader's progress text goes to the error stream; standard output
    // lists the pictures written.
    std::fflush(stdout);
    // Standard output is pointed at the error stream during loading and restored after; flushing
    // before and after sends buffered text to the stream it was written for.
    const int saved = dup(1);
    dup2(2, 1);
    const bool loaded = load_3ds(o.model.c_str(), &cache, &model);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fputs("\n", stderr);
    // A model that loads but has no triangles is also an error, with exit code 1.
    if (!loaded || model.triangle_count == 0) {
        std::fprintf(stderr, "Error reading %s: no model with triangles\n", o.model.c_str());
        return 1;
    }
    set_up_scene(*craft, model);
    attach_balls(model);
    fill_default_material(&builtin[0]);
    finalize_material(&builtin[0]);
    give_default_material(&model, &builtin[0]);
    std::vector<ProjectedVertex> scratch(largest_mesh_vertex_count(&model) + 1);
    Background background{};
    choose_background(background, &pictures->b);
    make_dudv_map(&pictures->c, &pictures->c_dudv);

    if (o.offset_given) {
        cam.offset_horizontal = o.offset[0];
        cam.offset_vertical = o.offset[1];
        cam.offset_distance = o.offset[2];
    } else {
        cam.offset_horizontal = -0.6;
        cam.offset_vertical = -0.4;
        // fmax keeps the camera at least 2.6 units away for small models: radius 10 gives -26,
        // radius 0.2 gives -2.6.
        cam.offset_distance = -2.6 * std::fmax(model.radius, 1.0);
    }
    place_chase_camera(cam, *craft);

    // An existing folder is accepted; only the last folder of the path is created.
    if (mkdir(o.out.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "Error creating %s: %s\n", o.out.c_str(), std::strerror(errno));
        return 1;
    }
    ViewerFrameBuffers buffers;
    // parse limits both sides to 4096, so the casts to uint16_t keep the values.
    allocate_frame_buffers(buffers, static_cast<uint16_t>(o.width), static_cast<uint16_t>(o.height));
    PictureSink sink{o.out, 0, false};
    const PresentStep present{write_picture, &sink};
    const RenderScene scene{&cam, craft, light, kLightCount, &background, scratch.data()};
    uint8_t keys[kKeyCount] = {};
    const InputState input{};
    ViewState vm{};
    double total_time = 0.0;
    for (int f = 0; f < o.frames && !sink.failed; ++f) {
        // The viewer's frame in its order, with no key held.
        total_time += kFrameTime;
        chase_camera_step(cam, *craft, kFrameTime);
        update_controls(kFrameTime, keys, input, *craft, cam, model.ball_count);
        // The centre is at (size - 1) / 2, e.g. 319.5 and 239.5 for 640 x 480.
        FrameSize frame{static_cast<uint16_t>(o.width), static_cast<uint16_t>(o.height), (o.width - 1) * 0.5,
                        (o.height - 1) * 0.5};
        set_view_scale(vm, cam, frame);
        craft_step(atmoscoe, kFrameTime, *craft);
        animate_lights(light, total_time);
        // Set before rendering so that write_picture names this frame's file.
        sink.frame = f;
        render_frame(buffers, vm, scene, frame, present, 2);
    }
    return sink.failed ? 1 : 0;
}
