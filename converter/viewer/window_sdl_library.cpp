/*
 * Loads SDL2 on the first request with dlopen and fills a static table with one function pointer
 * per name in BRICKCAST_SDL_FUNCTIONS, each found with dlsym. Later calls return that same table.
 * A failed load leaves `loaded` false, so the next call tries again.
 */
#include "converter/viewer/window_sdl_library.h"

#include <dlfcn.h>

#include <cstdio>

const SdlLibrary* sdl_library(char* error, size_t error_size) {
    static SdlLibrary table;
    static bool loaded = false;
    if (loaded) return &table;
    // The run-time library's own name (its development link is not installed
    // with it).
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::snprintf(error, error_size, "no SDL2 library: %s", dlerror());
        return nullptr;
    }
// Each pointer is cast to its field's own type. The first name that cannot be found closes the
// library and is named in error.
#define BRICKCAST_SDL_LOAD(name)                                                                                  \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(handle, #name));                                  \
    if (table.name == nullptr) {                                                                                  \
        std::snprintf(error, error_size, "no SDL2 function %s", #name);                                           \
        dlclose(handle);                                                                                          \
        return nullptr;                                                                                           \
    }
    BRICKCAST_SDL_FUNCTIONS(BRICKCAST_SDL_LOAD)
#undef BRICKCAST_SDL_LOAD
    loaded = true;
    return &table;
}
