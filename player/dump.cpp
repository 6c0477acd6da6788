/*
 * Writes every frame of an opened file as an indexed PNG, and its sound as PCM, into a DumpSink;
 * FolderSink is the sink that puts them into a folder. DumpQuaver rewinds the decoder, then for
 * each table entry decodes the next picture and separately reads that entry's sound chunk through
 * DumpSound. This lets the pictures stop at damage while the sound goes on, and the other way
 * round. The sink gets SoundBegin, then Sound calls, then SoundEnd, and only when the sound word
 * gives a format. FolderSink keeps the WAV file open between those calls and writes the real sizes
 * into its header at the end.
 */
#include "player/dump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/png_writer.h"
#include "player/frame_chunks.h"
#include "player/frame_timing.h"
#include "player/picture_view.h"
#include "player/sound_word.h"
#include "player/wav_format.h"

namespace {

// The sound of one frame into the sink. False only when the sink fails; a damaged chunk ends
// the sound (report.sound_problem) and is no failure of the dump.
bool DumpSound(const quaver::QuaverDecoder& d, std::size_t entry, const quaver::SoundFormat& format,
               std::uint64_t limit, DumpSink& sink, std::vector<std::uint8_t>& pcm, DumpReport& report,
               std::string& error) {
    FrameChunks chunks;
    std::string why;
    if (!ReadFrameChunks(d, entry, chunks, why)) {
        report.sound_problem = why;
        report.sound_damaged = true;
        return true;
    }
    if (!chunks.sound) return true;
    pcm.clear();
    if (!quaver::DecodeSoundChunk(format, chunks.sound, chunks.sound_bytes, pcm, why)) {
        report.sound_problem = SoundChunkDamage(entry, why);
        report.sound_damaged = true;
        return true;
    }
    // Cuts the sound at the one-play limit: with limit 1000 and 900 bytes already written, a
    // 400-byte chunk keeps 100 bytes, and every later chunk comes out empty and is skipped.
    pcm.resize(static_cast<std::size_t>(std::min<std::uint64_t>(pcm.size(), limit - report.sound_bytes)));
    if (pcm.empty()) return true;
    report.sound_bytes += pcm.size();
    return sink.Sound(pcm, error);
}

} // namespace

std::string DumpFrameName(std::size_t index, std::size_t count) {
    // Five digits cover up to 100000 frames, and each further digit of the last index adds one.
    // Count 100000 ends at frame99999.png; count 100001 names frame000000.png onward; count 0
    // stays at five.
    int digits = 5;
    for (std::size_t last = count > 0 ? count - 1 : 0; last >= 100000; last /= 10)
        ++digits;
    char name[48];
    std::snprintf(name, sizeof name, "frame%0*zu.png", digits, index);
    return name;
}

bool DumpQuaver(quaver::QuaverDecoder& d, DumpSink& sink,
                const std::function<void(std::size_t, std::size_t)>& progress, DumpReport& report,
                std::string& error) {
    report = DumpReport{};
    const bool ring = (d.header.flags & quaver::kFlagRingFrame) != 0;
    const std::size_t entries = d.frames.size();
    // The ring frame is the last entry and is not numbered among the play's frames.
    const std::size_t count = entries - (ring ? 1 : 0);

    quaver::SoundFormat format;
    bool sound = false;
    std::uint64_t limit = 0; // PCM bytes of one play
    const std::string word_damage = SoundWordDamage(d);
    if (!word_damage.empty()) {
        report.sound_problem = word_damage;
        report.sound_damaged = true;
    } else if (d.header.sound_word & quaver::kSoundPresent) {
        sound = quaver::SoundFormatFromWord(d.header.sound_word, format);
        if (sound && !sink.SoundBegin(format, error)) return false;
        report.sound_written = sound;
        // The sound of one play ends with the last frame's time; a file with a ring frame
        // carries sound past it (the start again), which is there for looping only.
        const std::int64_t play_us =
            static_cast<std::int64_t>(count) * TimingFromRate(d.header.frame_rate).frame_us;
        // A worked example: 300 frames at rate value 40 (40000 us each) last 12 s. At 22050 Hz
        // that is 264600 samples, and at 16/8 x 2 = 4 bytes each for 16-bit stereo, 1058400 bytes.
        limit = static_cast<std::uint64_t>(MulDiv(play_us, format.rate, 1000000)) *
                static_cast<std::uint64_t>(format.bits / 8 * format.channels);
    }

    // Decoding starts at the first frame so that picture i comes from the same table entry whose
    // sound is read.
    if (!quaver::QuaverSeek(d, 0)) {
        error = "cannot go back to the file's start";
        return false;
    }
    std::vector<std::uint8_t> shown, png, pcm;
    bool pictures = true;
    for (std::size_t i = 0; i < entries; ++i) {
        if (pictures) {
            std::string why;
            if (quaver::QuaverDecodeNext(d, why)) {
                ShownPicture(d, shown);
                const auto palette = Palette8(d.palette);
                const int h = static_cast<int>(quaver::QuaverDisplayHeight(d.header));
                const int w = static_cast<int>(d.header.width);
                if (!encode_png_indexed(w, h, shown.data(), d.header.width, palette.data(), 256, png,
                                        error) ||
                    !sink.Picture(i < count ? DumpFrameName(i, count) : "ring.png", png, error))
                    return false;
                ++report.pictures;
            } else {
                // No later picture is tried after this; the loop goes on only for the sound.
                report.damage = why;
                pictures = false;
            }
        }
        if (sound && report.sound_problem.empty() &&
            !DumpSound(d, i, format, limit, sink, pcm, report, error))
            return false;
        // Stops once the pictures have ended and the sound is either absent or already stopped at
        // damage.
        if (!pictures && (!sound || !report.sound_problem.empty())) break;
        if (progress) progress(i + 1, entries);
    }
    // SoundEnd runs only when SoundBegin did, as the sink contract requires.
    return !sound || sink.SoundEnd(error);
}

// ---- folder sink -------------------------------------------------------------------------

FolderSink::FolderSink(std::string folder_path) : folder(std::move(folder_path)) {
    // An empty folder stays empty, so the names are then relative to the working directory.
    if (!folder.empty() && folder.back() != '/') folder += '/';
}

FolderSink::~FolderSink() {
    // The file is still open here only when SoundEnd was never reached; the partial temporary WAV
    // is then removed.
    if (wav) {
        std::fclose(static_cast<std::FILE*>(wav));
        std::remove(wav_temp.c_str());
    }
}

bool FolderSink::Picture(const std::string& name, const std::vector<std::uint8_t>& png, std::string& error) {
    return write_file_bytes(folder + name, png, error);
}

bool FolderSink::SoundBegin(const quaver::SoundFormat& f, std::string& error) {
    format = f;
    // The process id in the name keeps two dumps into one folder off the same temporary file.
    wav_temp = folder + "sound.wav." + std::to_string(getpid()) + ".tmp";
    std::FILE* file = std::fopen(wav_temp.c_str(), "wb");
    if (!file) {
        error = wav_temp + ": " + std::strerror(errno);
        return false;
    }
    // Stored before the header write, so if that write fails the destructor still closes and
    // removes the file.
    wav = file;
    // The sizes are filled in at the end.
    const std::vector<std::uint8_t> header = WavHeader(format.rate, format.bits, format.channels, 0);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        error = wav_temp + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool FolderSink::Sound(const std::vector<std::uint8_t>& pcm, std::string& error) {
    // Refused before any byte of the chunk is written, so wav_bytes never passes kWavMaxDataBytes.
    if (wav_bytes + pcm.size() > kWavMaxDataBytes) {
        error = folder + "sound.wav: the sound is longer than a WAV file holds";
        return false;
    }
    if (std::fwrite(pcm.data(), 1, pcm.size(), static_cast<std::FILE*>(wav)) != pcm.size()) {
        error = wav_temp + ": " + std::strerror(errno);
        return false;
    }
    wav_bytes += pcm.size();
    return true;
}

bool FolderSink::SoundEnd(std::string& error) {
    std::FILE* file = static_cast<std::FILE*>(wav);
    const std::vector<std::uint8_t> header =
        WavHeader(format.rate, format.bits, format.channels, static_cast<std::uint32_t>(wav_bytes));
    const bool written = std::fseek(file, 0, SEEK_SET) == 0 &&
                         std::fwrite(header.data(), 1, header.size(), file) == header.size();
    // Saves the errno of the seek or header write, because fclose may change errno.
    const int saved = errno;
    const bool closed = std::fclose(file) == 0;
    wav = nullptr;
    const std::string final_name = folder + "sound.wav";
    if (!written || !closed || std::rename(wav_temp.c_str(), final_name.c_str()) != 0) {
        // A failed header write reports the saved errno; otherwise the errno comes from fclose or
        // rename.
        error = final_name + ": " + std::strerror(written ? errno : saved);
        std::remove(wav_temp.c_str());
        return false;
    }
    return true;
}
