// The window layer on SDL2, the library loaded when the screen opens
// (window_sdl_library.h).
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "converter/viewer/window_font.h"
#include "converter/viewer/window_platform.h"
#include "converter/viewer/window_sdl_library.h"

struct Platform {
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int width, height;
    std::vector<uint32_t> front, back;
    // Key state per scancode, and how many held scancodes map to each
    // virtual-key code (the keypad's plus and the main plus share one).
    uint8_t scancode_down[SDL_NUM_SCANCODES];
    uint8_t vk_held[kKeyCount];
    uint8_t release_pending[SDL_NUM_SCANCODES]; // released in the pump that pressed it
    int32_t mouse_dx, mouse_dy;
    uint8_t mouse_buttons[2];
    SDL_Joystick* joystick;
    int twist_axis; // -1: none
};

namespace {

// The library's functions, set by the first platform_open that finds them.
const SdlLibrary* sdl = nullptr;

// Virtual-key code of a scancode by its US-layout position; 0 for keys the
// viewer does not read.
uint8_t virtual_key(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
        return static_cast<uint8_t>('A' + (s - SDL_SCANCODE_A));
    }
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) {
        return static_cast<uint8_t>('1' + (s - SDL_SCANCODE_1));
    }
    switch (s) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_F1: return VK_F1;
    case SDL_SCANCODE_F2: return VK_F2;
    case SDL_SCANCODE_EQUALS:
    case SDL_SCANCODE_KP_PLUS: return VK_OEM_PLUS;
    case SDL_SCANCODE_MINUS:
    case SDL_SCANCODE_KP_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    default: return 0;
    }
}

void show(Platform* p, const std::vector<uint32_t>& pixels) {
    sdl->SDL_UpdateTexture(p->texture, nullptr, pixels.data(), p->width * 4);
    sdl->SDL_RenderClear(p->renderer);
    sdl->SDL_RenderCopy(p->renderer, p->texture, nullptr, nullptr);
    sdl->SDL_RenderPresent(p->renderer);
}

bool windowed() {
    const char* w = std::getenv("BRICKCAST_WINDOWED");
    return w != nullptr && std::strcmp(w, "1") == 0;
}

// A window in the display mode of width x height when the display offers
// it, else over the whole desktop (the picture is scaled).
SDL_Window* open_window(const char* title, int width, int height) {
    if (windowed()) {
        return sdl->SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    }
    const int modes = sdl->SDL_GetNumDisplayModes(0);
    for (int i = 0; i < modes; ++i) {
        SDL_DisplayMode mode;
        if (sdl->SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == width && mode.h == height) {
            SDL_Window* window = sdl->SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                                  height, SDL_WINDOW_FULLSCREEN);
            if (window != nullptr) {
                sdl->SDL_SetWindowDisplayMode(window, &mode);
            }
            return window;
        }
    }
    return sdl->SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                            SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// The first game controller and the axis that turns it (z-rotation):
// axis 2 or later that rests near its centre; triggers rest at one end and
// would otherwise yaw the craft by themselves.
void open_controller(Platform* p) {
    p->joystick = nullptr;
    p->twist_axis = -1;
    if (sdl->SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0 || sdl->SDL_NumJoysticks() < 1) {
        return;
    }
    p->joystick = sdl->SDL_JoystickOpen(0);
    if (p->joystick == nullptr) {
        return;
    }
    const int axes = sdl->SDL_JoystickNumAxes(p->joystick);
    for (int a = 2; a < axes && p->twist_axis < 0; ++a) {
        Sint16 rest = 0;
        if (sdl->SDL_JoystickGetAxisInitialState(p->joystick, a, &rest) && rest > -16384 && rest < 16384) {
            p->twist_axis = a;
        }
    }
}

int32_t axis_value(SDL_Joystick* joystick, int axis) {
    if (axis < 0 || axis >= sdl->SDL_JoystickNumAxes(joystick)) {
        return 32768;
    }
    return static_cast<int32_t>(sdl->SDL_JoystickGetAxis(joystick, axis)) + 32768;
}

void set_error(char* error, size_t size, const char* what) {
    std::snprintf(error, size, "%s: %s", what, sdl->SDL_GetError());
}

// SDL falls back to its offscreen or dummy driver when no window system is
// reachable (an SSH session, a build server); the viewer would then draw into
// nothing and wait for an Escape that cannot come. Those drivers count as a
// display only when the user asked for them by name in SDL_VIDEODRIVER.
bool invisible_driver_not_chosen(const char* driver) {
    if (driver == nullptr || (strcasecmp(driver, "offscreen") != 0 && strcasecmp(driver, "dummy") != 0)) {
        return false;
    }
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen == nullptr) {
        return true;
    }
    // The variable may list several drivers, separated by commas.
    const size_t length = std::strlen(driver);
    for (const char* p = chosen; *p != '\0';) {
        const char* end = std::strchr(p, ',');
        const size_t n = end != nullptr ? size_t(end - p) : std::strlen(p);
        if (n == length && strncasecmp(p, driver, n) == 0) {
            return false;
        }
        p += n + (end != nullptr ? 1 : 0);
    }
    return true;
}

} // namespace

Platform* platform_open(const char* title, uint16_t width, uint16_t height, char* error, size_t error_size) {
    if (sdl == nullptr) sdl = sdl_library(error, error_size);
    if (sdl == nullptr) return nullptr;
    // Ctrl+C in the console must still end the process.
    sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (sdl->SDL_Init(SDL_INIT_VIDEO) != 0) {
        set_error(error, error_size, "no video");
        return nullptr;
    }
    if (invisible_driver_not_chosen(sdl->SDL_GetCurrentVideoDriver())) {
        std::snprintf(error, error_size,
                      "no window system: DISPLAY and WAYLAND_DISPLAY reach none, SDL has only its %s driver",
                      sdl->SDL_GetCurrentVideoDriver());
        sdl->SDL_Quit();
        return nullptr;
    }
    auto* p = new Platform{};
    p->width = width;
    p->height = height;
    p->window = open_window(title, width, height);
    if (p->window == nullptr) {
        set_error(error, error_size, "no window");
        delete p;
        sdl->SDL_Quit();
        return nullptr;
    }
    p->renderer = sdl->SDL_CreateRenderer(p->window, -1, 0);
    if (p->renderer == nullptr) {
        p->renderer = sdl->SDL_CreateRenderer(p->window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (p->renderer != nullptr) {
        sdl->SDL_RenderSetLogicalSize(p->renderer, width, height);
        p->texture = sdl->SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width,
                                       height);
    }
    if (p->renderer == nullptr || p->texture == nullptr) {
        set_error(error, error_size, "no drawing surface");
        if (p->renderer != nullptr) {
            sdl->SDL_DestroyRenderer(p->renderer);
        }
        sdl->SDL_DestroyWindow(p->window);
        delete p;
        sdl->SDL_Quit();
        return nullptr;
    }
    p->front.assign(static_cast<size_t>(width) * height, 0);
    p->back.assign(static_cast<size_t>(width) * height, 0);
    sdl->SDL_DisableScreenSaver();
    sdl->SDL_RaiseWindow(p->window);
    // The viewer takes the mouse: motion is relative and the pointer hidden.
    sdl->SDL_SetRelativeMouseMode(SDL_TRUE);
    open_controller(p);
    return p;
}

void platform_close(Platform* p) {
    if (p == nullptr) {
        return;
    }
    sdl->SDL_SetRelativeMouseMode(SDL_FALSE);
    if (p->joystick != nullptr) {
        sdl->SDL_JoystickClose(p->joystick);
    }
    sdl->SDL_DestroyTexture(p->texture);
    sdl->SDL_DestroyRenderer(p->renderer);
    sdl->SDL_DestroyWindow(p->window); // also gives the display its desktop mode back
    delete p;
    sdl->SDL_Quit();
}

void platform_clear(Platform* p) {
    std::fill(p->back.begin(), p->back.end(), 0u);
    platform_flip(p);
}

uint8_t* platform_lock(Platform* p, size_t* pitch) {
    *pitch = static_cast<size_t>(p->width) * 4;
    return reinterpret_cast<uint8_t*>(p->back.data());
}

void platform_flip(Platform* p) {
    std::swap(p->front, p->back);
    show(p, p->front);
}

void platform_text(Platform* p, int x, int y, const char* text) {
    // Red, as bytes blue, green, red: 0x00FF0000 in a little-endian word.
    const TextPlacement at = fit_text_line(p->width, x, text, 2);
    draw_text(reinterpret_cast<uint8_t*>(p->front.data()), p->width, p->height, static_cast<size_t>(p->width) * 4,
              at.x, y, text, 0x00FF0000u, at.scale);
    show(p, p->front);
}

void platform_keep(Platform* p) {
    p->back = p->front;
}

// A scancode's state change; the table entry follows the held count.
static void set_key(Platform* p, SDL_Scancode s, uint8_t down, uint8_t keys[kKeyCount]) {
    const uint8_t vk = virtual_key(s);
    if (vk == 0 || p->scancode_down[s] == down) {
        return; // not ours, or a repeat
    }
    p->scancode_down[s] = down;
    p->vk_held[vk] = static_cast<uint8_t>(p->vk_held[vk] + (down ? 1 : -1));
    keys[vk] = p->vk_held[vk] != 0 ? 1 : 0;
}

void platform_pump(Platform* p, uint8_t keys[kKeyCount]) {
    // Releases held back from the last pump: a key pressed and released
    // between two frames counts as down for one frame, so that a quick tap
    // (Escape during a slow full-screen frame) is not lost.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        if (p->release_pending[s]) {
            p->release_pending[s] = 0;
            set_key(p, static_cast<SDL_Scancode>(s), 0, keys);
        }
    }
    uint8_t pressed_now[SDL_NUM_SCANCODES] = {};
    SDL_Event e;
    while (sdl->SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_Scancode s = e.key.keysym.scancode;
            if (s >= SDL_NUM_SCANCODES) {
                break;
            }
            if (e.type == SDL_KEYDOWN) {
                if (!p->scancode_down[s]) {
                    pressed_now[s] = 1;
                }
                p->release_pending[s] = 0;
                set_key(p, s, 1, keys);
            } else if (pressed_now[s]) {
                p->release_pending[s] = 1;
            } else {
                set_key(p, s, 0, keys);
            }
            break;
        }
        case SDL_MOUSEMOTION:
            p->mouse_dx += e.motion.xrel;
            p->mouse_dy += e.motion.yrel;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                p->mouse_buttons[0] = e.type == SDL_MOUSEBUTTONDOWN;
            } else if (e.button.button == SDL_BUTTON_RIGHT) {
                p->mouse_buttons[1] = e.type == SDL_MOUSEBUTTONDOWN;
            }
            break;
        case SDL_WINDOWEVENT:
            // The window system may have drawn over the picture.
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                show(p, p->front);
            }
            break;
        default:
            break; // SDL_QUIT included: closing the window does not end the viewer
        }
    }
}

void platform_read_input(Platform* p, InputState* input) {
    input->mouse_dx = p->mouse_dx;
    input->mouse_dy = p->mouse_dy;
    p->mouse_dx = 0;
    p->mouse_dy = 0;
    input->mouse_buttons[0] = p->mouse_buttons[0];
    input->mouse_buttons[1] = p->mouse_buttons[1];
    input->controller_found = p->joystick != nullptr ? 1 : 0;
    if (p->joystick != nullptr) {
        input->controller_x = axis_value(p->joystick, 0);
        input->controller_y = axis_value(p->joystick, 1);
        input->controller_rz = axis_value(p->joystick, p->twist_axis);
    }
}

// The monotonic clock in nanoseconds, as SDL's performance counter reads it
// on this system; it needs no library loaded.
uint64_t platform_counter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t platform_frequency() {
    return 1000000000u;
}
