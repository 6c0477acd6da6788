// SDL2 loaded when the viewer opens its screen, not when the converter
// starts: a conversion without the viewer never maps SDL and the fifty-odd
// libraries it brings. The functions the window layer calls, by their own
// names, in a table filled from the library.
#pragma once

#include <SDL.h>

#include <cstddef>

#define BRICKCAST_SDL_FUNCTIONS(X)                                                                                \
    X(SDL_Init)                                                                                                   \
    X(SDL_InitSubSystem)                                                                                          \
    X(SDL_Quit)                                                                                                   \
    X(SDL_GetError)                                                                                               \
    X(SDL_GetCurrentVideoDriver)                                                                                  \
    X(SDL_SetHint)                                                                                                \
    X(SDL_CreateWindow)                                                                                           \
    X(SDL_DestroyWindow)                                                                                          \
    X(SDL_SetWindowDisplayMode)                                                                                   \
    X(SDL_RaiseWindow)                                                                                            \
    X(SDL_GetNumDisplayModes)                                                                                     \
    X(SDL_GetDisplayMode)                                                                                         \
    X(SDL_CreateRenderer)                                                                                         \
    X(SDL_DestroyRenderer)                                                                                        \
    X(SDL_RenderSetLogicalSize)                                                                                   \
    X(SDL_RenderClear)                                                                                            \
    X(SDL_RenderCopy)                                                                                             \
    X(SDL_RenderPresent)                                                                                          \
    X(SDL_CreateTexture)                                                                                          \
    X(SDL_DestroyTexture)                                                                                         \
    X(SDL_UpdateTexture)                                                                                          \
    X(SDL_DisableScreenSaver)                                                                                     \
    X(SDL_SetRelativeMouseMode)                                                                                   \
    X(SDL_PollEvent)                                                                                              \
    X(SDL_NumJoysticks)                                                                                           \
    X(SDL_JoystickOpen)                                                                                           \
    X(SDL_JoystickClose)                                                                                          \
    X(SDL_JoystickNumAxes)                                                                                        \
    X(SDL_JoystickGetAxis)                                                                                        \
    X(SDL_JoystickGetAxisInitialState)

struct SdlLibrary {
#define BRICKCAST_SDL_FIELD(name) decltype(&::name) name;
    BRICKCAST_SDL_FUNCTIONS(BRICKCAST_SDL_FIELD)
#undef BRICKCAST_SDL_FIELD
};

// The table, the library loaded on the first call; nullptr, with the reason
// in error, when the library or one of its functions cannot be found. A
// library found once stays loaded for the rest of the process.
const SdlLibrary* sdl_library(char* error, size_t error_size);
