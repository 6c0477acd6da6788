/*
 * Runs a Playback in an SDL window with sound. It opens the window and, when the file has playable
 * sound, an audio device that pulls from the play's queue. The loop updates the play, pauses or
 * resumes the device as `sound_running` changes and prints queued messages. It uploads a new
 * picture only when `picture_changed` is set, and redraws only when something marked the window
 * dirty. It then sleeps in the event wait for as long as PlaybackWaitUs allows and turns keys into
 * Playback calls. The exit code tells whether damage to the pictures or sound was met.
 */
#include "player/sdl/window_loop.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/command_line.h"
#include "player/picture_view.h"

namespace {

std::int64_t NowUs() {
    // The counter's ticks per microsecond are computed once, on the first call.
    static const double per_us = static_cast<double>(SDL_GetPerformanceFrequency()) / 1e6;
    return static_cast<std::int64_t>(static_cast<double>(SDL_GetPerformanceCounter()) / per_us);
}

void AudioCallback(void* user, Uint8* stream, int len) {
    // Runs on SDL's audio thread; the current time goes with each pull so the queue can match what
    // was pulled to the timer.
    SoundQueuePull(*static_cast<SoundQueue*>(user), stream, static_cast<std::size_t>(len), NowUs());
}

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_AudioDeviceID audio = 0;
    bool audio_running = false;
    int width = 0, height = 0; // the shown picture
    std::vector<std::uint8_t> shown;
    std::vector<std::uint32_t> argb;

    // Releases in the reverse order of creation and ends SDL, so every return from RunPlayerWindow
    // cleans up through this local's destructor.
    ~Window() {
        if (audio) SDL_CloseAudioDevice(audio);
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

void Say(const std::string& name, const std::string& what) {
    std::fprintf(stderr, "quaverplw: %s: %s\n", name.c_str(), what.c_str());
}

// SDL falls back to its offscreen or dummy driver when no display answers (an SSH session,
// a build server): a play there shows nothing and, without "/!", never ends. Those drivers
// count as a display only when the user names them in SDL_VIDEODRIVER.
bool DriverShowsNothing() {
    const char* driver = SDL_GetCurrentVideoDriver();
    // With no driver at all there is nothing to show on.
    if (!driver) return true;
    const std::string current = driver;
    if (current != "offscreen" && current != "dummy") return false;
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    // A substring match accepts the driver named anywhere in the variable's value.
    return !chosen || std::string(chosen).find(current) == std::string::npos;
}

bool OpenWindow(Window& w, const Playback& pb, const std::string& name) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        Say(name, std::string("cannot open a window: ") + SDL_GetError());
        return false;
    }
    if (DriverShowsNothing()) {
        Say(name, "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY reach none); "
                  "--dump writes the pictures without one");
        return false;
    }
    w.width = static_cast<int>(pb.decoder.header.width);
    w.height = static_cast<int>(quaver::QuaverDisplayHeight(pb.decoder.header));
    // The window starts at the largest whole-number scale that fits the screen.
    SDL_Rect screen{0, 0, 640, 480};
    SDL_GetDisplayUsableBounds(0, &screen);
    ShowRect fit = FitPicture(w.width, w.height, screen.w, screen.h);
    // FitPicture gives width 0 when the picture or the screen size is 0, so the window then opens
    // at the picture's own size.
    if (fit.w == 0) fit = ShowRect{0, 0, w.width, w.height}; // no usable screen size known
    const std::string title = name + " - quaverplw";
    w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, fit.w, fit.h,
                                SDL_WINDOW_RESIZABLE);
    if (w.window) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    // A window whose default renderer fails to appear gets a software one.
    if (w.window && !w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (w.renderer)
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      w.width, w.height);
    if (!w.texture) {
        Say(name, std::string("cannot open a window: ") + SDL_GetError());
        return false;
    }
    // Nearest scaling keeps each picture pixel a sharp square, as FitPicture's whole-number scales
    // intend.
    SDL_SetTextureScaleMode(w.texture, SDL_ScaleModeNearest);
    return true;
}

// Opens the audio device for the file's sound; without one the pictures play alone.
void OpenAudio(Window& w, Playback& pb, const std::string& name) {
    if (!pb.sound.playable) return;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(pb.sound.format.rate);
    want.format = pb.sound.format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(pb.sound.format.channels);
    // About 25 ms a buffer: the clock's reading is as fine as that.
    want.samples = 256;
    // Doubles from 256 until at least rate / 40 samples, capped at 4096: 22050 Hz gives 1024,
    // 44100 Hz gives 2048.
    while (want.samples < want.freq / 40 && want.samples < 4096)
        want.samples = static_cast<Uint16>(want.samples * 2);
    want.callback = AudioCallback;
    want.userdata = &pb.queue;
    SDL_AudioSpec have{};
    // The audio subsystem is started here only, so a file without sound never touches it.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) w.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!w.audio) {
        Say(name, std::string("the file's sound is not played: no audio device: ") + SDL_GetError());
        // Marking the sound unplayable keeps StartSound from queueing for a device that does not
        // exist; this has to happen before PlaybackStart.
        pb.sound.playable = false;
        return;
    }
    // One buffer is in the device while the next is asked for.
    SoundQueueSetLatency(pb.queue, have.samples);
}

void Present(Window& w) {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(w.renderer, &out_w, &out_h);
    // The fit is taken from the current output size each time, so resizing and fullscreen are
    // followed.
    const ShowRect r = FitPicture(w.width, w.height, out_w, out_h);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    // Clearing to black gives the bars around a centred picture.
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
    SDL_RenderPresent(w.renderer);
}

void Upload(Window& w, const Playback& pb) {
    ShownPicture(pb.decoder, w.shown);
    IndicesToArgb(w.shown, Palette8(pb.decoder.palette), w.argb);
    // Each texture row is width x 4 bytes of ARGB.
    SDL_UpdateTexture(w.texture, nullptr, w.argb.data(), w.width * 4);
}

// The title names the file, and the frame while the play stands still.
void SetTitle(Window& w, const Playback& pb, const std::string& name) {
    std::string title = name + " - quaverplw";
    if (pb.state != PlayState::playing)
        title += " - frame " + std::to_string(PlaybackFrame(pb) + 1) + " of " +
                 std::to_string(pb.order.count) + (pb.state == PlayState::paused ? ", paused" : "");
    SDL_SetWindowTitle(w.window, title.c_str());
}

// One event; false when the player should end.
bool HandleEvent(Window& w, Playback& pb, const SDL_Event& e, bool& dirty, bool& title) {
    if (e.type == SDL_QUIT) return false;
    if (e.type == SDL_WINDOWEVENT) {
        // Any window event, such as a resize or exposure, asks for a redraw.
        dirty = true;
        return true;
    }
    if (e.type != SDL_KEYDOWN) return true;
    switch (e.key.keysym.sym) {
    case SDLK_ESCAPE:
        return false;
    case SDLK_SPACE:
        PlaybackTogglePause(pb, NowUs());
        break;
    case SDLK_RIGHT:
        PlaybackStep(pb, +1);
        break;
    case SDLK_LEFT:
        PlaybackStep(pb, -1);
        break;
    case SDLK_HOME:
        PlaybackRestart(pb, NowUs());
        break;
    case SDLK_f: {
        const bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        dirty = true;
        break;
    }
    default:
        break;
    }
    title = true;
    return true;
}

} // namespace

int RunPlayerWindow(Playback& pb, const std::string& name) {
    Window w;
    if (!OpenWindow(w, pb, name)) return kExitFailed;
    OpenAudio(w, pb, name);
    PlaybackStart(pb, NowUs());
    bool running = true, dirty = true, title = true;
    while (running) {
        PlaybackUpdate(pb, NowUs());
        // The device is paused or resumed only when the play's sound state has changed.
        if (w.audio && pb.sound_running != w.audio_running) {
            w.audio_running = pb.sound_running;
            SDL_PauseAudioDevice(w.audio, w.audio_running ? 0 : 1);
        }
        for (const std::string& m : pb.messages)
            Say(name, m);
        pb.messages.clear();
        if (pb.picture_changed) {
            Upload(w, pb);
            pb.picture_changed = false;
            dirty = title = true;
        }
        if (title) {
            SetTitle(w, pb, name);
            title = false;
        }
        if (dirty) {
            Present(w);
            dirty = false;
        }
        // The loop stops only after the last picture and messages have been shown.
        if (pb.finished) break;
        // Rounding up to whole milliseconds keeps a wait of under 1 ms from becoming 0 and
        // spinning.
        const int wait_ms = static_cast<int>((PlaybackWaitUs(pb, NowUs()) + 999) / 1000);
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, wait_ms)) {
            running = HandleEvent(w, pb, e, dirty, title);
            // After the first event, every event already waiting is handled before the next
            // update.
            while (running && SDL_PollEvent(&e))
                running = HandleEvent(w, pb, e, dirty, title);
        }
    }
    // Damage to either the pictures or the sound makes the exit code kExitDamaged.
    return pb.damage.empty() && !pb.sound_damaged ? kExitDone : kExitDamaged;
}
