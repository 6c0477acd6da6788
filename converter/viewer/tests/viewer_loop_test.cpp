// Drives the real viewer loop in a child process on SDL's dummy video driver
// with a scripted key sequence, and checks how the viewer ends.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "converter/driver/checked_alloc.h"
#include "converter/driver/settings.h"
#include "converter/import/reader_3ds.h"
#include "converter/import/scene_link.h"
#include "converter/viewer/craft.h"
#include "converter/viewer/procedural_pictures.h"
#include "converter/viewer/scene.h"
#include "converter/viewer/shading_tables.h"
#include "converter/viewer/window_loop.h"

namespace {

const char kClosingText[] = "0 pictures\n"
                            "Do not spend too much time touching up the vxls output from\n"
                            "this program because you will have to throw it all out when\n"
                            "a new version of this program comes out because then you\n"
                            "should regenerate all the vxls since at the moment this program\n"
                            "is still a little buggy or incomplete.\n";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Uint32 push_key(Uint32, void* param) {
    // param: scancode in the low 16 bits, 1 in bit 16 for a key down.
    const auto v = reinterpret_cast<uintptr_t>(param);
    SDL_Event e{};
    e.type = (v >> 16) != 0 ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(v & 0xFFFF);
    SDL_PushEvent(&e);
    return 0;
}

void at(Uint32 ms, SDL_Scancode key, bool down) {
    SDL_AddTimer(ms, push_key, reinterpret_cast<void*>(static_cast<uintptr_t>(key) | (down ? 1u << 16 : 0u)));
}

struct LoopRun {
    int exit_code = -1;
    std::string output;
    bool finished = false;
};

// In a child: the converter's start-up for the sample tank, then the viewer
// with the keys scripted by `script`; the parent waits at most 120 s.
// video_driver nullptr: no driver named and no window system to reach, as in
// an SSH session.
LoopRun run_viewer_child(const char* video_driver, void (*script)()) {
    char pattern[] = "/tmp/viewer_loop_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string out_path = dir + "/stdout.txt";
    std::ofstream(dir + "/BRICKCAST FE.ini", std::ios::binary)
        << "[main]\r\nresolution=0\r\nuse_skybox=0\r\nmodel_scaler=1\r\nsgn=1\r\nmaterials=1\r\ntextures=1\r\n";
    const pid_t pid = fork();
    if (pid == 0) {
        if (video_driver != nullptr) {
            setenv("SDL_VIDEODRIVER", video_driver, 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        setenv("BRICKCAST_WINDOWED", "1", 1);
        std::snprintf(program_dir, sizeof program_dir, "%s/", dir.c_str());
        std::snprintf(ini_path, sizeof ini_path, "%s/BRICKCAST FE.ini", dir.c_str());
        auto* craft = static_cast<Craft*>(checked_malloc(sizeof(Craft)));
        auto* pictures = static_cast<ViewerPictures*>(checked_malloc(sizeof(ViewerPictures)));
        static Material builtin[4];
        static Model model;
        init_viewer_tables();
        make_viewer_pictures(pictures);
        set_viewer_scene_constants(builtin, pictures);
        TextureCache cache{};
        const std::string sample = std::string(TOOLSET_SOURCE_DIR) + "/samples/tank.3ds";
        if (!freopen("/dev/null", "wb", stdout)) _exit(126);
        load_3ds(sample.c_str(), &cache, &model);
        set_up_scene(*craft, model);
        attach_balls(model);
        builtin[0].diffuse[0] = builtin[0].diffuse[1] = builtin[0].diffuse[2] = 127.0;
        for (uint32_t t = 0; t < model.triangle_count; ++t)
            if (!model.triangles[t].material) model.triangles[t].material = &builtin[0];
        static Vertex scratch[1024];
        fflush(stdout);
        if (!freopen(out_path.c_str(), "wb", stdout)) _exit(126);
        if (script != nullptr) {
            SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS);
            script();
        }
        run_viewer(*craft, *pictures, scratch);
    }
    LoopRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            std::system(("rm -rf '" + dir + "'").c_str());
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.finished = true;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = slurp(out_path);
    std::system(("rm -rf '" + dir + "'").c_str());
    return run;
}

} // namespace

TEST(ViewerLoop, FramesThenEnterThenEscapeEndWithTheClosingText) {
    // A few frames at 80 x 60, the full-screen frame while Enter is held,
    // then Escape: a quick tap, pressed and released between two frames.
    const LoopRun run = run_viewer_child("dummy", [] {
        at(400, SDL_SCANCODE_EQUALS, true);
        at(600, SDL_SCANCODE_EQUALS, false);
        at(700, SDL_SCANCODE_RETURN, true);
        at(1100, SDL_SCANCODE_RETURN, false);
        at(1400, SDL_SCANCODE_ESCAPE, true);
        at(1401, SDL_SCANCODE_ESCAPE, false);
    });
    ASSERT_TRUE(run.finished) << "the viewer did not end";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, kClosingText);
}

TEST(ViewerLoop, NoDisplayEndsAtOnceWithOneLine) {
    // A driver that does not exist, and no window system at all: SDL then
    // falls back to its offscreen driver, which shows nothing to anyone.
    for (const char* driver : {"no-such-driver", static_cast<const char*>(nullptr)}) {
        const LoopRun run = run_viewer_child(driver, nullptr);
        ASSERT_TRUE(run.finished) << "the viewer did not end";
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output.rfind("\nno display for the viewer: ", 0), 0u) << run.output;
        EXPECT_EQ(run.output.find('\n', 1), std::string::npos) << run.output;
    }
}
