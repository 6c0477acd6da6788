/*
 * Opens the FFmpeg libraries with dlopen on first need and fills an AvLibrary table with the
 * functions VELUTIL_AV_FUNCTIONS lists. AvOpen runs Load at most once per process. Av hands out
 * the table, and AvIsOpen reports the outcome without loading anything.
 */
#include "compressor/velutil/av_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

// Two steps so the version macro expands to its number before it is made into a string.
#define VELUTIL_AV_STR2(x) #x
#define VELUTIL_AV_STR(x) VELUTIL_AV_STR2(x)

enum AvLib { AV_FORMAT, AV_CODEC, AV_FILTER, AV_RESAMPLE, AV_LIBS };

// The major versions the headers describe: the functions' signatures hold for them only.
constexpr const char* kNames[AV_LIBS] = {
    "libavformat.so." VELUTIL_AV_STR(LIBAVFORMAT_VERSION_MAJOR),
    "libavcodec.so." VELUTIL_AV_STR(LIBAVCODEC_VERSION_MAJOR),
    "libavfilter.so." VELUTIL_AV_STR(LIBAVFILTER_VERSION_MAJOR),
    "libswresample.so." VELUTIL_AV_STR(LIBSWRESAMPLE_VERSION_MAJOR),
};

AvLibrary g_library;
std::once_flag g_once;
std::atomic<bool> g_open{false};
std::string g_error;

void Load() {
    void* handles[AV_LIBS] = {};
    for (int i = 0; i < AV_LIBS; ++i) {
        // Kept open for the rest of the process: frames and contexts made through them may
        // outlive any one source.
        handles[i] = dlopen(kNames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            const char* why = dlerror();
            g_error = std::string("cannot load ") + kNames[i] + (why ? std::string(": ") + why : "");
            return;
        }
    }
    AvLibrary lib;
// Each listed name gets the pointer type of its header declaration. A missing symbol stops with an
// error and leaves g_open false.
#define VELUTIL_AV_FIND(library, name)                                                             \
    lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handles[library], #name));                \
    if (!lib.name) {                                                                               \
        g_error = std::string("cannot find ") + #name + " in " + kNames[library];                  \
        return;                                                                                    \
    }
    VELUTIL_AV_FUNCTIONS(VELUTIL_AV_FIND)
#undef VELUTIL_AV_FIND
    g_library = lib;
    // Set last, so a true value means the whole table is filled.
    g_open = true;
}

} // namespace

bool AvOpen(std::string* error) {
    // std::call_once does not run Load again after it returns, even when it failed. A failed load
    // is never retried, and later calls get the same error.
    std::call_once(g_once, Load);
    if (!g_open && error) *error = g_error;
    return g_open;
}

const AvLibrary& Av() {
    return g_library;
}

bool AvIsOpen() {
    return g_open;
}
