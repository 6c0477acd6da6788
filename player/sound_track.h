// The file's sound as one track: every frame's sound chunk decoded, in table order. The
// compressor sends the sound ahead of the pictures (the first chunk holds about a second
// more than its frame), so a frame's chunk is not that frame's sound; only the whole track
// lines up with the pictures, its sample 0 with the start of frame 0.
//
// The track is read through a cursor. Chunk lengths are learnt as chunks are decoded, so a
// seek back costs nothing and a seek forward decodes the chunks it passes once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compressor/format/quaver_decoder.h"
#include "compressor/format/sound_decoder.h"

struct SoundTrack {
    bool present = false;  // the header says the file has sound
    bool playable = false; // ...in a form this player decodes, and no damaged chunk was met
    quaver::SoundFormat format;
    std::size_t frame_bytes = 0; // bytes of one sample frame (every channel)
    std::string problem;         // why the sound is not played, once `playable` is false
    bool damaged = false;        // ...because the sound word or the frames' sound chunks are damaged

    // starts[i] is the first sample frame of entry i's chunk, known for i < starts.size()
    // (entries without a sound chunk add no samples).
    std::vector<std::int64_t> starts{0};
    std::size_t next = 0;      // entry whose chunk holds the cursor; the entry count at the end
    std::int64_t position = 0; // the cursor, in sample frames from the start of the track

    std::size_t cached_entry = static_cast<std::size_t>(-1);
    std::vector<std::uint8_t> cached_pcm;
};

// Reads the header's sound word. Without sound the track is not playable; a damaged sound word
// (or sound chunks in a file whose word says it has none) makes it not playable and damaged,
// with `problem` saying why.
void SoundTrackInit(SoundTrack& t, const quaver::QuaverDecoder& d);

// Puts the cursor at sample frame `sample` (at the end when the track is shorter).
// False when a chunk on the way is damaged: the track is then no longer playable.
bool SoundTrackSeek(SoundTrack& t, const quaver::QuaverDecoder& d, std::int64_t sample);

// Appends the track from the cursor up to sample frame `end` at most, stopping at the end of
// a chunk; `appended` gets the sample frames added (0 at the end of the track or at `end`).
// False when the chunk is damaged: the track is then no longer playable and pcm is unchanged.
bool SoundTrackRead(SoundTrack& t, const quaver::QuaverDecoder& d, std::int64_t end,
                    std::vector<std::uint8_t>& pcm, std::int64_t& appended);

inline bool SoundTrackAtEnd(const SoundTrack& t, const quaver::QuaverDecoder& d) {
    return t.next >= d.frames.size();
}
