// Sound source entry points: the switches, and a reader plus the chunk coder per source.
#include <algorithm>
#include <string>
#include <vector>

#include "compressor/format/sound_tables.h"
#include "compressor/velutil/sound_coder.h"
#include "compressor/velutil/sound_reader.h"
#include "compressor/velutil/velutil_file.h"
#include "compressor/velutil/velutil_sound.h"
#include "compressor/velutil/velutil_text.h"

struct CSFileImpl {
    SoundReader* reader = nullptr;
    VELFILE* out = nullptr;
    uint16_t step = 1;
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> chunk;
};

namespace {

thread_local std::string g_open_error;

// The highest level value, /L 9.
constexpr int kMaxLevelValue = 300;

} // namespace

int CSFileCommandline(char* text, CSFileOptions* opts) {
    *opts = CSFileOptions{};
    const int lossy = GetSwitchNum(text, 'L', 0);
    opts->rate = GetSwitchNum(text, 'R', 0);
    opts->bits = GetSwitchNum(text, 'B', 0);
    opts->channels = GetSwitchNum(text, 'C', 0);
    bool ok = lossy >= -1 && lossy <= 9;
    // A level out of range makes the line bad; it is not scaled (that could overflow).
    opts->level = lossy < 0 ? -1 : ok ? lossy * 100 / 3 : kMaxLevelValue + 1;
    ok = ok && (opts->rate == 0 || opts->rate == 11025 || opts->rate == 22050 || opts->rate == 44100);
    ok = ok && (opts->bits == 0 || opts->bits == 8 || opts->bits == 16);
    ok = ok && (opts->channels >= 0 && opts->channels <= 2);
    return ok ? 1 : 0;
}

CSFILE* CSFileOpen(const char* name, int level, int, int ring, int, uint32_t length_ms, int rate, int bits,
                   int channels, uint32_t start_ms, uint32_t end_ms, int, int, int, int) {
    g_open_error.clear();
    if (static_cast<uint32_t>(level) > kMaxLevelValue) {
        g_open_error = "no sound was asked for";
        return nullptr;
    }
    SoundReaderSpec spec;
    spec.name = name ? name : "";
    spec.rate = rate;
    spec.bits = bits;
    spec.channels = channels;
    spec.start_ms = start_ms;
    spec.end_ms = end_ms > start_ms ? end_ms : (length_ms ? start_ms + length_ms : 0);
    spec.ring = ring != 0;
    SoundReader* reader = SoundReaderOpen(spec, g_open_error);
    if (!reader) return nullptr;
    const SoundReaderFormat& f = SoundReaderGetFormat(reader);
    auto* s = new CSFILE{};
    s->impl = new CSFileImpl;
    s->impl->reader = reader;
    s->rate = f.rate;
    s->bits = f.bits;
    s->channels = f.channels;
    s->frame_size = f.frame_size;
    // Level values 1 to 300 map back to /L 1 to 9; every lossy level is the alternative coding.
    const int lossy = (level * 3 + 99) / 100 > 9 ? 9 : (level * 3 + 99) / 100;
    s->alternative = lossy > 0 ? 1 : 0;
    s->impl->step = SoundStepForLevel(lossy, f.bits);
    return s;
}

const char* CSFileOpenError(void) {
    return g_open_error.c_str();
}

void CSFileSetOutput(CSFILE* s, VELFILE* out) {
    if (s) s->impl->out = out;
}

int CSFilePut(CSFILE* s, uint32_t bytes) {
    if (!s) return 0;
    CSFileImpl& m = *s->impl;
    s->last_put = 0;
    if (!m.out) return 0;
    // A chunk holds at most kBlockChunkMaxFrames frames; the pacing asks for the rest with
    // the next frame, since it counts only what a put took.
    const uint32_t frames =
        std::min(bytes / static_cast<uint32_t>(s->frame_size), quaver::kBlockChunkMaxFrames);
    m.pcm.resize(size_t{frames} * s->frame_size);
    const uint32_t got = frames ? SoundReaderRead(m.reader, m.pcm.data(), frames) : 0;
    if (got == 0) return 1;
    m.chunk.clear();
    SoundEncodeChunk(m.pcm.data(), got, s->bits, s->channels, m.step, m.chunk);
    VELFilePut(m.out, m.chunk.data(), m.chunk.size());
    s->last_put = got * static_cast<uint32_t>(s->frame_size);
    s->total_in += s->last_put;
    s->total_out += m.chunk.size();
    return VELFileError(m.out) ? 0 : 1;
}

void CSFileClose(CSFILE* s) {
    if (!s) return;
    SoundReaderClose(s->impl->reader);
    delete s->impl;
    delete s;
}
