// The sound track of an input file through FFmpeg, converted to the asked rate, sample
// size and channel count, cut to a time range, as plain interleaved PCM: 8-bit unsigned or
// 16-bit signed little-endian samples. Used by the sound source (sound.cpp) and its tests.
#pragma once

#include <cstdint>
#include <string>

struct SoundReader;

struct SoundReaderSpec {
    const char* name = "";
    int rate = 0;     // samples per second; 0: as the input
    int bits = 0;     // 8 or 16; 0: 8 for 8-bit input, else 16
    int channels = 0; // 1 or 2; 0: 1 for mono input, else 2 (more channels are mixed down)
    uint32_t start_ms = 0;
    uint32_t end_ms = 0; // 0 (or not above start_ms): to the end of the track
    bool ring = false;   // after the end, start over at start_ms
};

struct SoundReaderFormat {
    int rate = 0;
    int bits = 0;
    int channels = 0;
    int frame_size = 0; // bytes per sample frame
};

// Null with a reason in `error` when the file cannot be opened, has no sound track, or its
// sound cannot be decoded at all.
SoundReader* SoundReaderOpen(const SoundReaderSpec& spec, std::string& error);
const SoundReaderFormat& SoundReaderGetFormat(const SoundReader* r);
// Reads up to `frames` sample frames into `out` (frames x frame_size bytes). Fewer come
// back only at the end of the range or the track (never with the ring flag, unless the
// range holds no sound at all).
uint32_t SoundReaderRead(SoundReader* r, uint8_t* out, uint32_t frames);
// Null is allowed.
void SoundReaderClose(SoundReader* r);
