/*
 * Runs the --info and --dump modes, and holds OpenForMode, the opening step that play shares. Each
 * mode opens the file through OpenForMode, which reports damage on err and returns an exit code.
 * The mode then writes its output and picks the final exit code: 2 when something could not be
 * opened or written, 3 when damage was found, 0 otherwise. ProgressLine is passed to DumpQuaver by
 * reference, so its timing state lasts the whole dump.
 */
#include "player/modes.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "player/dump.h"
#include "player/file_info.h"
#include "player/open_file.h"
#include "player/sound_word.h"

namespace {

void Report(std::FILE* err, const std::string& path, const std::string& what) {
    std::fprintf(err, "quaverplw: %s: %s\n", path.c_str(), what.c_str());
}

} // namespace

int OpenForMode(const std::string& path, quaver::QuaverDecoder& d, std::string& damage, std::FILE* err) {
    std::string error;
    bool damaged = false;
    // There are three outcomes. The file may not open at all, giving exit 3 when that is from
    // damage and 2 otherwise. Or it opens with partial damage, which is reported here and left in
    // damage for the caller.
    if (!OpenQuaverFile(path, d, damage, error, &damaged)) {
        Report(err, path, damaged ? "damaged: " + error + "; nothing of it can be shown" : error);
        return damaged ? kExitDamaged : kExitFailed;
    }
    if (!damage.empty()) Report(err, path, "damaged: " + damage);
    return kExitDone;
}

namespace {

// A progress line on the terminal once a dump has run for a second: rewritten in place on a
// terminal, a line every few seconds into a file or pipe.
struct ProgressLine {
    using Clock = std::chrono::steady_clock;
    std::FILE* err;
    bool terminal;
    Clock::time_point start = Clock::now(), last = start;
    bool shown = false;

    void operator()(std::size_t done, std::size_t total) {
        const Clock::time_point now = Clock::now();
        // Silent for the first second, so a short dump prints no progress at all.
        if (now - start < std::chrono::seconds(1)) return;
        // On a terminal the line is redrawn at most every 250 ms behind a carriage return; into a
        // file or pipe a new line comes every 5 s.
        if (shown &&
            now - last < (terminal ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000)))
            return;
        last = now;
        shown = true;
        // A total of 0 shows as 100% instead of dividing by zero.
        std::fprintf(err, "%sdumping frame %zu of %zu (%zu%%)%s", terminal ? "\r" : "", done, total,
                     total ? done * 100 / total : 100, terminal ? "" : "\n");
        std::fflush(err);
    }
    void finish() {
        // Ends the line left open by the carriage-return updates.
        if (shown && terminal) std::fputc('\n', err);
    }
};

} // namespace

int RunInfo(const PlayerCommand& command, std::FILE* out, std::FILE* err) {
    quaver::QuaverDecoder d;
    std::string damage;
    if (const int code = OpenForMode(command.file, d, damage, err); code != kExitDone) return code;
    // The listing reads no block stream or sound chunk, but a damaged sound word shows here.
    const std::string sound = SoundWordDamage(d);
    if (!sound.empty()) {
        Report(err, command.file, "damaged: " + sound);
        // Joined to any damage from opening, so both the listing and the exit code carry it.
        damage += (damage.empty() ? "" : "; ") + sound;
    }
    const std::string text =
        command.json ? InfoJson(command.file, d, damage) : InfoText(command.file, d, damage);
    // A listing that does not arrive (a full disk, a closed pipe) is a failure, not a listing.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        Report(err, command.file, std::string("cannot write the listing: ") + std::strerror(errno));
        return kExitFailed;
    }
    return damage.empty() ? kExitDone : kExitDamaged;
}

int RunDump(const PlayerCommand& command, std::FILE* err) {
    quaver::QuaverDecoder d;
    std::string damage;
    if (const int code = OpenForMode(command.file, d, damage, err); code != kExitDone) return code;
    std::error_code ec;
    // Also succeeds when the folder already exists.
    std::filesystem::create_directories(command.folder, ec);
    if (ec) {
        Report(err, command.folder, "cannot make the folder: " + ec.message());
        return kExitFailed;
    }
    FolderSink sink(command.folder);
    ProgressLine progress{err, isatty(fileno(err)) != 0};
    DumpReport report;
    std::string error;
    // std::ref stops std::function from copying progress, so the call to finish() afterwards sees
    // whether a line was shown.
    const bool written = DumpQuaver(d, sink, std::ref(progress), report, error);
    progress.finish();
    if (!written) {
        Report(err, command.file, "dump stopped: " + error);
        return kExitFailed;
    }
    if (!report.damage.empty())
        Report(err, command.file, report.damage + "; the frames before it are written");
    if (!report.sound_problem.empty())
        Report(err, command.file,
               report.sound_written ? "the file's sound stops at " + report.sound_problem +
                                          "; sound.wav holds the sound before it"
                                    : "the file's sound is not written: " + report.sound_problem);
    std::fprintf(err, "quaverplw: %zu pictures%s written into %s\n", report.pictures,
                 report.sound_written ? " and sound.wav" : "", command.folder.c_str());
    // Damage on opening, in the pictures or in the sound each gives exit 3, even though everything
    // before the damage was written.
    return damage.empty() && report.damage.empty() && !report.sound_damaged ? kExitDone : kExitDamaged;
}
