// Frame time of the flight viewer's renderer on the sample tank with its
// three mirror balls, five lights and a skybox of six 256 x 256 faces: the
// default 80 x 60 view and a full-resolution 1024 x 768 frame, from the
// camera the README picture uses (behind and above the tank). Raster,
// shading and the copy to 32-bit pixels are measured; the screen is not.
//
// Targets on the project's 2-core machine: 80 x 60 at 200 frames per second
// or more (5 ms), 1024 x 768 under 100 ms. The loop shades frames of 40000
// pixels or more on every core; the picture does not depend on the count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/quiet_console.h"
#include "converter/driver/run_sequence.h"
#include "converter/driver/settings.h"
#include "converter/import/pictures.h"
#include "converter/import/reader_3ds.h"
#include "converter/import/scene_link.h"
#include "converter/import/smoothing.h"
#include "converter/viewer/background.h"
#include "converter/viewer/camera.h"
#include "converter/viewer/craft.h"
#include "converter/viewer/procedural_pictures.h"
#include "converter/viewer/render_frame.h"
#include "converter/viewer/scene.h"
#include "converter/viewer/shading_tables.h"
#include "tools/lib/picture_writer.h"

namespace {

// The scene, set up once as the converter's start-up does.
struct BenchScene {
    std::unique_ptr<Craft> craft = std::make_unique<Craft>();
    ViewerPictures pictures{};
    Material builtin[kBuiltinMaterialCount]{};
    Model model{};
    Background background{};
    std::vector<ProjectedVertex> scratch;
    std::string dir;
    bool ready = false;

    BenchScene() {
        char pattern[] = "/tmp/viewer-bench-XXXXXX";
        dir = mkdtemp(pattern);
        std::ofstream(dir + "/BRICKCAST FE.ini", std::ios::binary)
            << "[main]\r\nmodel_scaler=1\r\nsgn=1\r\nmaterials=1\r\ntextures=1\r\nuse_skybox=1\r\nskybox=" << dir
            << "/sky_ft.tga\r\n";
        std::snprintf(program_dir, sizeof program_dir, "%s/", dir.c_str());
        std::snprintf(ini_path, sizeof ini_path, "%s/BRICKCAST FE.ini", dir.c_str());
        write_skybox();

        init_viewer_tables();
        make_viewer_pictures(&pictures);
        set_viewer_scene_constants(builtin, &pictures);
        TextureCache cache{};
        const std::string sample = std::string(TOOLSET_SOURCE_DIR) + "/samples/tank.3ds";
        {
            QuietConsole quiet;
            ready = load_3ds(sample.c_str(), &cache, &model);
        }
        set_up_scene(*craft, model);
        attach_balls(model);
        fill_default_material(&builtin[0]);
        finalize_material(&builtin[0]);
        give_default_material(&model, &builtin[0]);
        scratch.resize(largest_mesh_vertex_count(&model) + 1);
        choose_background(background, &pictures.b);
        ready = ready && background.skybox_loaded == 1;
        make_dudv_map(&pictures.c, &pictures.c_dudv);
        cam.offset_horizontal = -0.6;
        cam.offset_vertical = -0.4;
        cam.offset_distance = -2.6 * model.radius;
        place_chase_camera(cam, *craft);
        animate_lights(light, 1.0);
    }
    ~BenchScene() { std::filesystem::remove_all(dir); }

    // Six faces of smooth colour bands.
    void write_skybox() const {
        const char* names[] = {"ft", "rt", "up", "bk", "lf", "dn"};
        for (int f = 0; f < 6; ++f) {
            std::vector<Rgb> px(256 * 256);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    px[y * 256 + x] = Rgb{uint8_t(x), uint8_t(y), uint8_t(40 * f)};
            const std::vector<uint8_t> bytes = tga_24(256, 256, px);
            std::ofstream(dir + "/sky_" + names[f] + ".tga", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    }
};

BenchScene& scene() {
    static BenchScene s;
    return s;
}

struct PixelSink {
    std::vector<uint8_t> pixels;
    static void present(void* user, const ColourAccumulator& a, uint16_t w, uint16_t h) {
        auto* sink = static_cast<PixelSink*>(user);
        copy_to_pixels(a, w, h, sink->pixels.data(), static_cast<size_t>(w) * 4);
    }
};

void render(benchmark::State& state, uint16_t width, uint16_t height, int threads) {
    BenchScene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the sample tank or the skybox did not load");
        return;
    }
    ViewerFrameBuffers buffers;
    allocate_frame_buffers(buffers, width, height);
    PixelSink sink;
    sink.pixels.resize(static_cast<size_t>(width) * height * 4);
    const FrameSize frame{width, height, (width - 1) * 0.5, (height - 1) * 0.5};
    ViewState vm{};
    set_view_scale(vm, cam, frame);
    const RenderScene render_scene{&cam, s.craft.get(), light, kLightCount, &s.background, s.scratch.data()};
    for (auto _ : state) {
        render_frame(buffers, vm, render_scene, frame, PresentStep{PixelSink::present, &sink}, threads);
        benchmark::DoNotOptimize(sink.pixels.data());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    std::free(buffers.zbuffer);
    std::free(buffers.accumulator.pixels);
}

int cores() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n > 8 ? 8 : n);
}

void BM_Frame80x60(benchmark::State& state) {
    render(state, 80, 60, 1);
}
void BM_Frame1024x768(benchmark::State& state) {
    render(state, 1024, 768, cores());
}
void BM_Frame1024x768OneThread(benchmark::State& state) {
    render(state, 1024, 768, 1);
}

} // namespace

BENCHMARK(BM_Frame80x60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame1024x768OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
