/*
 * Shows the scene in a resizable SDL window and lets keys change the pose. Each pass waits up to
 * 10 ms for events, applies every key to a local copy of ViewSettings and advances the facing on a
 * timer. It then redraws the whole unit with draw_unit into a picture the size of the renderer's
 * output and uploads it through a streaming texture. Window owns the SDL objects and shuts SDL
 * down on every return from RunViewWindow. ReportProblem prints problems and, for a window started
 * without a terminal, also shows them in a message box.
 */
#include "vxlview/sdl/window_loop.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/png_writer.h"

namespace {

constexpr int kStartWidth = 1024, kStartHeight = 768;
constexpr Uint32 kTurnMs = 120; // one facing step of the turning unit
constexpr uint8_t kWindowBackground[4] = {44, 52, 60, 255};

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;

    // Frees in reverse order of creation, then calls SDL_Quit; this also runs when open_window
    // stopped halfway, freeing whatever it made.
    ~Window() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// The largest whole scale (up to 8) at which the unit fits the window.
int fitting_scale(const UnitReach& reach, int w, int h) {
    // Scale 1 is kept even when the unit does not fit; the loop stops at the first scale that
    // overflows, since the cell only grows with scale.
    int scale = 1;
    for (int s = 2; s <= 8; ++s) {
        const CellLayout c = cell_layout(reach, s);
        if (c.width > w || c.height > h) break;
        scale = s;
    }
    return scale;
}

std::string title_text(const std::string& name, const ViewSettings& v, uint32_t frames,
                       const std::string& note) {
    std::string t = "vxlview - " + name + " - facing " + std::to_string(v.facing) + "/32";
    if (v.turret != 0) t += " - turret " + std::to_string(v.turret);
    // The frame is shown counting from 1.
    t += " - frame " + std::to_string(v.frame + 1) + "/" + std::to_string(frames) + " - " +
         remap_name(v.remap);
    if (!note.empty()) t += " - " + note;
    return t;
}

// Beside the main file: <stem>_view_NNN.png, the first number not yet taken.
std::string free_picture_name(const std::string& vxl_path) {
    const size_t slash = vxl_path.find_last_of('/');
    const size_t dot = vxl_path.find_last_of('.');
    // The extension is cut only when the last dot follows the last slash, so "units.old/tank"
    // keeps its whole name.
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? vxl_path.substr(0, dot)
                                 : vxl_path;
    for (int n = 0; n < 1000; ++n) {
        char tail[32];
        std::snprintf(tail, sizeof tail, "_view_%03d.png", n);
        struct stat st;
        if (stat((stem + tail).c_str(), &st) != 0) return stem + tail;
    }
    // When all thousand names are taken, the last one is written over.
    return stem + "_view_999.png";
}

bool open_window(Window& w, const std::string& title) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kStartWidth,
                                kStartHeight, SDL_WINDOW_RESIZABLE);
    if (w.window) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_PRESENTVSYNC);
    // A vsync renderer is tried first, then the software one.
    if (w.window && !w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    return w.renderer != nullptr;
}

bool present(Window& w, const Picture& picture) {
    // A texture is made again only when the picture's size changes, as after a resize.
    if (!w.texture || w.texture_w != picture.width || w.texture_h != picture.height) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        // RGBA32 is the byte order r, g, b, a whatever the machine's endianness.
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                      picture.width, picture.height);
        if (!w.texture) return false;
        w.texture_w = picture.width;
        w.texture_h = picture.height;
    }
    SDL_UpdateTexture(w.texture, nullptr, picture.rgba.data(), picture.width * 4);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    SDL_RenderPresent(w.renderer);
    return true;
}

} // namespace

void ReportProblem(const std::string& text, bool window_mode) {
    std::fprintf(stderr, "%s\n", text.c_str());
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_display = (display && *display) || (wayland && *wayland);
    // The box appears only in window mode, with a display set and stderr not a terminal, so a
    // program started from a shell reports in the shell alone.
    if (window_mode && has_display && isatty(STDERR_FILENO) == 0) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "vxlview", text.c_str(), nullptr);
    }
}

int RunViewWindow(const ViewScene& scene, ViewSettings view, const std::string& name) {
    Window w;
    if (!open_window(w, title_text(name, view, scene.frame_count, ""))) {
        ReportProblem(std::string("vxlview: cannot open a window: ") + SDL_GetError(), true);
        return 4;
    }
    // A fully transparent background, the default, becomes an opaque grey so the window shows a
    // solid colour.
    if (view.background[3] == 0) std::copy(kWindowBackground, kWindowBackground + 4, view.background);
    const UnitReach reach = unit_reach(scene);
    // The unit is enlarged to fit the starting window but never drawn below the requested scale.
    view.scale = std::max(view.scale, fitting_scale(reach, kStartWidth, kStartHeight));
    const std::string main_path = scene.parts.empty() ? name : scene.parts.front().vxl_path;

    Picture picture;
    bool paused = false, running = true;
    std::string note;
    Uint32 last_turn = SDL_GetTicks();
    while (running) {
        SDL_Event e;
        // Waiting at most 10 ms keeps the unit turning when no events come; the for loop handles
        // the waited event first and then drains the queue.
        const bool got = SDL_WaitEventTimeout(&e, 10) != 0;
        for (bool more = got; more; more = SDL_PollEvent(&e) != 0) {
            if (e.type == SDL_QUIT) running = false;
            if (e.type != SDL_KEYDOWN) continue;
            const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
            // Any key clears the note, so a save message stays in the title until the next key.
            note.clear();
            switch (e.key.keysym.sym) {
            case SDLK_ESCAPE:
                running = false;
                break;
            case SDLK_LEFT:
                (shift ? view.turret : view.facing) += 1;
                break;
            // Adding 31 turns one step clockwise and keeps the value non-negative for the % below.
            case SDLK_RIGHT:
                (shift ? view.turret : view.facing) += kFacingSteps - 1;
                break;
            case SDLK_UP:
                view.scale = std::min(view.scale + 1, 16);
                break;
            case SDLK_DOWN:
                view.scale = std::max(view.scale - 1, 1);
                break;
            case SDLK_SPACE:
                paused = !paused;
                break;
            case SDLK_1:
            case SDLK_2:
            case SDLK_3:
            case SDLK_4:
            case SDLK_5:
            case SDLK_6:
            case SDLK_7:
            case SDLK_8:
            case SDLK_9:
                // Keys 1 to 9 toggle the first nine sections, bits 0 to 8.
                view.hidden ^= 1u << (e.key.keysym.sym - SDLK_1);
                break;
            case SDLK_r:
                view.remap = static_cast<Remap>((static_cast<int>(view.remap) + 1) % kRemapCount);
                break;
            case SDLK_l:
                view.light_step = (view.light_step + 1) % kLightSteps;
                break;
            case SDLK_g:
                view.grid = !view.grid;
                break;
            case SDLK_h:
                // main refuses any frame not below frame_count, so frame_count is at least 1 here.
                view.frame = (view.frame + 1) % scene.frame_count;
                break;
            case SDLK_f: {
                const bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
                SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                break;
            }
            case SDLK_s: {
                std::vector<uint8_t> png;
                std::string error;
                // Saves the picture drawn on the previous pass: window sized, with the window's
                // background.
                const std::string path = free_picture_name(main_path);
                if (encode_picture_png(picture, png, error) && write_file_bytes(path, png, error)) {
                    note = "saved " + path;
                } else {
                    note = "not saved: " + error;
                }
                std::fprintf(stderr, "vxlview: %s\n", note.c_str());
                break;
            }
            default:
                break;
            }
            view.facing %= kFacingSteps;
            view.turret %= kFacingSteps;
        }
        const Uint32 now = SDL_GetTicks();
        if (paused) {
            // Paused time is not saved up, so resuming waits a full step before turning. The
            // unsigned difference stays right when the tick count wraps.
            last_turn = now;
        } else if (now - last_turn >= kTurnMs) {
            view.facing = (view.facing + 1) % kFacingSteps;
            last_turn = now;
        }
        int width = kStartWidth, height = kStartHeight;
        // The output size can differ from the window's size on scaled displays; drawing at output
        // size keeps the picture one pixel per screen pixel.
        SDL_GetRendererOutputSize(w.renderer, &width, &height);
        // A size make_picture refuses skips drawing and presenting for this pass.
        if (!make_picture(picture, std::max(width, 1), std::max(height, 1), view.background)) continue;
        // The cell is centred with whole-pixel offsets, negative when the cell is larger than the
        // window; drawing clips it to the picture.
        const CellLayout cell = cell_layout(reach, view.scale);
        // The unit's cell centred in the window.
        draw_unit(scene, view, cell.origin_x, cell.origin_y, (picture.width - cell.width) / 2,
                  (picture.height - cell.height) / 2, picture);
        SDL_SetWindowTitle(w.window, title_text(name, view, scene.frame_count, note).c_str());
        if (!present(w, picture)) {
            ReportProblem(std::string("vxlview: cannot show the picture: ") + SDL_GetError(), true);
            return 4;
        }
    }
    return 0;
}
