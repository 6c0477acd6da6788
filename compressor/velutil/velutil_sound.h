// Sound sources of the utility library. No sound reader is built in yet: CSFileOpen
// reports that sound is not available by returning null, so callers run without sound.
#pragma once

#include <cstdint>

struct VELFILE;

// The sound switches, filled by CSFileCommandline. level comes first (/L, default 4;
// -1 = leave the sound out). rate /R, bits /B, channels /C: 0 = as the input.
struct CSFileOptions {
    int level = 4;
    int rate = 0;
    int bits = 0;
    int channels = 0;
};

struct CSFILE {
    int rate;           // samples per second
    int bits;           // 8 or 16
    int channels;       // 1 or 2
    int frame_size;     // bytes per sample frame
    int alternative;    // alternative coding in use
    uint32_t last_put;  // bytes of input the last CSFilePut took
    uint64_t total_in;  // uncompressed bytes so far
    uint64_t total_out; // compressed bytes so far
};

// Takes /L /R /B /C out of the text. Returns 1, or 0 for a value out of range.
int CSFileCommandline(char* text, CSFileOptions* opts);
// Opens the sound of `name`: level; reserved; ring flag; reserved; length in ms; forced
// rate, bits, channels; start and end in ms; four reserved values. Null when the input has
// no usable sound (always, for now).
CSFILE* CSFileOpen(const char* name, int level, int reserved1, int ring, int reserved2, uint32_t length_ms,
                   int rate, int bits, int channels, uint32_t start_ms, uint32_t end_ms, int reserved3,
                   int reserved4, int reserved5, int reserved6);
void CSFileSetOutput(CSFILE* s, VELFILE* out);
// Compresses `bytes` more input bytes into one chunk on the output. Returns 1 on success.
int CSFilePut(CSFILE* s, uint32_t bytes);
void CSFileClose(CSFILE* s);
