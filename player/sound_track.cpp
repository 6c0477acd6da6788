#include "player/sound_track.h"

#include <algorithm>

#include "player/frame_chunks.h"
#include "player/sound_word.h"

namespace {

bool Disable(SoundTrack& t, std::string why) {
    t.playable = false;
    t.problem = std::move(why);
    return false;
}

// Decoded samples of entry i's chunk (empty without one), through a one-chunk cache; learns
// the start of entry i + 1 when it is the next unknown one.
bool Chunk(SoundTrack& t, const quaver::QuaverDecoder& d, std::size_t i,
           const std::vector<std::uint8_t>*& pcm) {
    if (t.cached_entry != i) {
        t.cached_entry = static_cast<std::size_t>(-1);
        t.cached_pcm.clear();
        FrameChunks chunks;
        std::string error;
        if (!ReadFrameChunks(d, i, chunks, error)) return Disable(t, error);
        if (chunks.sound) {
            if (!quaver::DecodeSoundChunk(t.format, chunks.sound, chunks.sound_bytes, t.cached_pcm, error))
                return Disable(t, SoundChunkDamage(i, error));
            // A chunk of part of a sample frame would shift every later sample; the rest is dropped.
            t.cached_pcm.resize(t.cached_pcm.size() / t.frame_bytes * t.frame_bytes);
        }
        t.cached_entry = i;
    }
    if (t.starts.size() == i + 1)
        t.starts.push_back(t.starts[i] + static_cast<std::int64_t>(t.cached_pcm.size() / t.frame_bytes));
    pcm = &t.cached_pcm;
    return true;
}

} // namespace

void SoundTrackInit(SoundTrack& t, const quaver::QuaverDecoder& d) {
    t = SoundTrack{};
    t.present = (d.header.sound_word & quaver::kSoundPresent) != 0;
    const std::string damage = SoundWordDamage(d);
    if (!damage.empty()) {
        t.damaged = true;
        Disable(t, damage);
        return;
    }
    if (!t.present || !quaver::SoundFormatFromWord(d.header.sound_word, t.format)) return;
    t.frame_bytes = static_cast<std::size_t>(t.format.bits / 8 * t.format.channels);
    t.playable = true;
}

bool SoundTrackSeek(SoundTrack& t, const quaver::QuaverDecoder& d, std::int64_t sample) {
    if (!t.playable) return false;
    const std::size_t entries = d.frames.size();
    sample = std::max<std::int64_t>(sample, 0);
    // Learn chunk lengths until one ends past the sample or all are known.
    while (t.starts.size() <= entries && t.starts.back() <= sample) {
        const std::vector<std::uint8_t>* pcm = nullptr;
        if (!Chunk(t, d, t.starts.size() - 1, pcm)) return false;
    }
    // The last entry starting at or before the sample holds it (empty chunks share a start).
    const auto after = std::upper_bound(t.starts.begin(), t.starts.end(), sample);
    const std::size_t i = static_cast<std::size_t>(after - t.starts.begin()) - 1;
    if (i >= entries) {
        t.next = entries;
        t.position = t.starts.back();
    } else {
        t.next = i;
        t.position = sample;
    }
    return true;
}

bool SoundTrackRead(SoundTrack& t, const quaver::QuaverDecoder& d, std::int64_t end,
                    std::vector<std::uint8_t>& pcm, std::int64_t& appended) {
    appended = 0;
    if (!t.playable) return false;
    while (t.next < d.frames.size() && t.position < end) {
        const std::vector<std::uint8_t>* chunk = nullptr;
        if (!Chunk(t, d, t.next, chunk)) return false;
        const std::int64_t start = t.starts[t.next];
        const std::int64_t length = static_cast<std::int64_t>(chunk->size() / t.frame_bytes);
        const std::int64_t offset = t.position - start;
        const std::int64_t take = std::min(length - offset, end - t.position);
        if (take > 0) {
            const auto from = chunk->begin() + static_cast<std::ptrdiff_t>(offset * t.frame_bytes);
            pcm.insert(pcm.end(), from, from + static_cast<std::ptrdiff_t>(take * t.frame_bytes));
            t.position += take;
            appended = take;
        }
        if (t.position >= start + length) ++t.next;
        if (appended > 0) break;
    }
    return true;
}
