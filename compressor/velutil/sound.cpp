// Sound source entry points. No sound reader is built in yet: the switches are read so
// command lines stay valid, and opening always reports "no sound".
#include "compressor/velutil/velutil_sound.h"
#include "compressor/velutil/velutil_text.h"

int CSFileCommandline(char* text, CSFileOptions* opts) {
    *opts = CSFileOptions{};
    opts->level = GetSwitchNum(text, 'L', 4);
    opts->rate = GetSwitchNum(text, 'R', 0);
    opts->bits = GetSwitchNum(text, 'B', 0);
    opts->channels = GetSwitchNum(text, 'C', 0);
    // Any level is kept: the caller decides which ones mean "no sound".
    bool ok = (opts->rate == 0 || opts->rate == 11025 || opts->rate == 22050 || opts->rate == 44100);
    ok = ok && (opts->bits == 0 || opts->bits == 8 || opts->bits == 16);
    ok = ok && (opts->channels >= 0 && opts->channels <= 2);
    return ok ? 1 : 0;
}

CSFILE* CSFileOpen(const char*, int, int, int, int, uint32_t, int, int, int, uint32_t, uint32_t, int, int,
                   int, int) {
    return nullptr;
}

void CSFileSetOutput(CSFILE*, VELFILE*) {}

int CSFilePut(CSFILE*, uint32_t) {
    return 0;
}

void CSFileClose(CSFILE*) {}
