// --dump: every frame as an 8-bit PNG with its palette, as the player shows it (height modes
// expanded), and the file's sound as a WAV. The pictures go to a sink, so the dump runs in
// memory as well as into a folder.
//
// Names: "frame00000.png" ... (five digits, more when the file has more frames), the ring
// frame as "ring.png", the sound as "sound.wav": the sound chunks of the file decoded in file
// order, up to the end of the last frame's time (a file with a ring frame carries the start
// again after that, for looping). The pictures stop at the first damaged frame; the sound
// goes on to the first damaged sound chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compressor/format/quaver_decoder.h"
#include "compressor/format/sound_decoder.h"

struct DumpSink {
    virtual ~DumpSink() = default;
    virtual bool Picture(const std::string& name, const std::vector<std::uint8_t>& png,
                         std::string& error) = 0;
    // Called once before the first samples when the file has sound the player decodes.
    virtual bool SoundBegin(const quaver::SoundFormat& format, std::string& error) = 0;
    virtual bool Sound(const std::vector<std::uint8_t>& pcm, std::string& error) = 0;
    // Called after the last samples when SoundBegin was called.
    virtual bool SoundEnd(std::string& error) = 0;
};

struct DumpReport {
    std::size_t pictures = 0;      // frames written (the ring frame counted)
    std::uint64_t sound_bytes = 0; // PCM bytes written
    std::string damage;            // what stopped the pictures, empty when all were written
    bool sound_written = false;    // sound.wav was made (the file has sound the player decodes)
    std::string sound_problem;     // why (part of) the sound was not written, empty otherwise
    bool sound_damaged = false;    // ...because a sound chunk or the sound word is damaged
};

// Name of frame `index` of a file of `count` frames.
std::string DumpFrameName(std::size_t index, std::size_t count);

// Decodes the whole file from its start into the sink; `progress` (may be empty) gets the
// entries done and the entry count after each frame. False with `error` when the sink fails.
bool DumpQuaver(quaver::QuaverDecoder& d, DumpSink& sink,
                const std::function<void(std::size_t, std::size_t)>& progress, DumpReport& report,
                std::string& error);

// A sink that writes into a folder (which must exist). Pictures go through a temporary name;
// the WAV is written to a temporary file as it comes and renamed when it is complete, so an
// interrupted dump leaves no half-written file under a final name.
struct FolderSink : DumpSink {
    explicit FolderSink(std::string folder);
    ~FolderSink() override;
    bool Picture(const std::string& name, const std::vector<std::uint8_t>& png, std::string& error) override;
    bool SoundBegin(const quaver::SoundFormat& format, std::string& error) override;
    bool Sound(const std::vector<std::uint8_t>& pcm, std::string& error) override;
    bool SoundEnd(std::string& error) override;

    std::string folder;
    std::string wav_temp;
    void* wav = nullptr; // FILE*
    quaver::SoundFormat format;
    std::uint64_t wav_bytes = 0;
};
