// Sound sources of the utility library: the input's own sound track, read through FFmpeg
// (sound_reader.h), converted as /R /B /C ask and compressed chunk by chunk with the coder
// of sound_coder.h. docs/quaver-sound.md describes the chunks.
#pragma once

#include <cstdint>

struct VELFILE;

// The sound switches, filled by CSFileCommandline. `level` comes first: the level value
// /L x 100 / 3, so /L 0 to 9 give 0, 33, 66, 100, ... 266, 300 (0, the default, is
// lossless); /L -1 gives -1, which leaves the sound out (any value above 300 unsigned does).
// rate /R, bits /B, channels /C: 0 = as the input.
struct CSFileOptions {
    int level = 0;
    int rate = 0;
    int bits = 0;
    int channels = 0;
};

struct CSFileImpl;

struct CSFILE {
    int rate;           // samples per second
    int bits;           // 8 or 16
    int channels;       // 1 or 2
    int frame_size;     // bytes per sample frame
    int alternative;    // 1: lossy coding (level value above 0); 0: lossless
    uint32_t last_put;  // bytes of input the last CSFilePut took
    uint64_t total_in;  // uncompressed bytes so far
    uint64_t total_out; // compressed bytes so far
    CSFileImpl* impl;
};

// Takes /L /R /B /C out of the text. Returns 1, or 0 for a value out of range (/L other
// than -1 to 9, /R other than 11025, 22050, 44100, /B other than 8 or 16, /C other than 1
// or 2; 0 means "as the input" for /R /B /C).
int CSFileCommandline(char* text, CSFileOptions* opts);
// Opens the sound of `name`: level value; reserved; ring flag (after the end the sound
// starts over from the start); reserved; length in ms (the range's length when end_ms is
// 0); forced rate, bits, channels (0: as the input); start and end of the range in ms on
// the input's timeline; four reserved values. Null when the input has no sound track or it
// cannot be read; CSFileOpenError then says why.
CSFILE* CSFileOpen(const char* name, int level, int reserved1, int ring, int reserved2, uint32_t length_ms,
                   int rate, int bits, int channels, uint32_t start_ms, uint32_t end_ms, int reserved3,
                   int reserved4, int reserved5, int reserved6);
// Why the last CSFileOpen on this thread gave null ("has no sound track", ...), to follow
// the input's name in a message.
const char* CSFileOpenError(void);
void CSFileSetOutput(CSFILE* s, VELFILE* out);
// Reads `bytes` more bytes of converted sound (rounded down to whole sample frames) and
// writes them to the output as one chunk; last_put gets the bytes taken, fewer at the end
// of the sound, and 0 writes nothing. Returns 1, or 0 without an output or after a write
// error of the output.
int CSFilePut(CSFILE* s, uint32_t bytes);
// Null is allowed.
void CSFileClose(CSFILE* s);
