// The dialog's window face, loaded on demand: Qt and the 40-odd libraries it brings in are
// loaded only when a window is to be shown (libquaver_dialog.so, window/dialog_qt.cpp), so
// that the terminal mode starts without them.
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "common/module_path.h"
#include "compressor/velutil/dialog_internal.h"
#include "compressor/velutil/window/dialog_module.h"

namespace {

struct WindowModule {
    decltype(&quaver_window_reachable) reachable = nullptr;
    decltype(&quaver_window_run) run = nullptr;
};

// Beside the program (the build folder, a portable copy), else where an installed program's
// modules go: <prefix>/lib/brickcast/ beside <prefix>/bin/.
const WindowModule* LoadModule() {
    static WindowModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string dir = program_directory();
        for (const std::string& path : {dir + "libquaver_dialog.so", dir + "../lib/brickcast/libquaver_dialog.so"}) {
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) continue;
            WindowModule found;
            found.reachable = reinterpret_cast<decltype(found.reachable)>(dlsym(handle, "quaver_window_reachable"));
            found.run = reinterpret_cast<decltype(found.run)>(dlsym(handle, "quaver_window_run"));
            if (found.reachable && found.run) {
                module = found;
                return;
            }
            dlclose(handle);
        }
    });
    return module.reachable ? &module : nullptr;
}

} // namespace

bool vel_display_reachable() {
    // No display named: no window, and no need to load the module to learn it.
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const bool maybe = (qpa && *qpa) || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!maybe) return false;
    const WindowModule* module = LoadModule();
    return module && module->reachable();
}

int vel_run_window(VELDIALOG* d, char* command_line) {
    const WindowModule* module = LoadModule();
    return module ? module->run(d, command_line, vel_dialog_run_work) : 0;
}
