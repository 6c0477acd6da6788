// The viewer's screen, input and timer, behind a narrow interface so that the
// loop and the renderer never see the window system (SDL2 underneath).
//
// The screen is a pair of 32-bit surfaces of the display size: the back one
// is written (locked), then flipped to the front; after a flip the back
// surface holds the picture shown before, as in a flipping chain. Pixels are
// bytes blue, green, red and one without meaning.
//
// Full screen in the display mode asked for when the display offers it,
// otherwise full-screen desktop with the picture scaled without smoothing;
// a window of the display size when BRICKCAST_WINDOWED=1 is set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/viewer/controls.h"

struct Platform;

// Opens the screen and the input devices (the mouse, and the first game
// controller when there is one) and keeps the screen saver off. nullptr,
// with the reason in error, when no display can be opened.
Platform* platform_open(const char* title, uint16_t width, uint16_t height, char* error, size_t error_size);

// Releases the devices, the screen and its mode.
void platform_close(Platform* platform);

// The back surface all black, then flipped.
void platform_clear(Platform* platform);

// The back surface for writing; pitch in bytes. Unlock with platform_flip.
uint8_t* platform_lock(Platform* platform, size_t* pitch);
void platform_flip(Platform* platform);

// A line of text in red with a transparent background on the front surface,
// shown at once. The whole line shows: it is moved left from x, or drawn
// smaller, as far as the surface's width needs.
void platform_text(Platform* platform, int x, int y, const char* text);

// Copies the front surface onto the back one.
void platform_keep(Platform* platform);

// Takes every waiting event: key downs and ups into the key-state table by
// virtual-key code, mouse motion and buttons into the next input reading.
// Closing the window does nothing (Escape ends the viewer).
void platform_pump(Platform* platform, uint8_t keys[kKeyCount]);

// Mouse motion since the last reading, its two buttons, and the controller's
// axes (0..65535, centre 32768).
void platform_read_input(Platform* platform, InputState* input);

// The high-resolution counter and its ticks per second.
uint64_t platform_counter();
uint64_t platform_frequency();
