#include "compressor/compress_work.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "compressor/command_line.h"
#include "compressor/dialog_routines.h"
#include "compressor/frame_plan.h"
#include "compressor/passes.h"
#include "compressor/status_timer.h"
#include "compressor/usage_text.h"

namespace {

constexpr int kFileBuffer = 512000;

void show_usage() {
    VELDialogMessage(kUsageTexts[0], nullptr);
    VELDialogMessage(kUsageTexts[1], nullptr);
    VELDialogMessage((std::string(kUsageTexts[2]) + kUsageMinusNote).c_str(), nullptr);
}

// Sets the failure flag and gives `code` as the result.
bool fail(int* result, int code) {
    g_work.failure = 1;
    *result = code;
    return false;
}

std::string TooSmallText(int width, uint32_t height, uint32_t height_mode) {
    char text[200];
    if (height_mode)
        std::snprintf(text, sizeof text,
                      "The picture is too small: %d x %u pixels, with its rows halved by /P%u, hold no whole 4 x 4 "
                      "block.",
                      width, height, height_mode);
    else
        std::snprintf(text, sizeof text, "The picture is too small: %d x %u pixels hold no whole 4 x 4 block.", width,
                      height);
    return text;
}

// Opens the input's sound when there is sound and /L asks for it. False, after saying why,
// when the input has sound that cannot be read: going on without it would lose it unasked.
bool open_sound() {
    WorkState& w = g_work;
    const GFILE& g = *w.source;
    const CSFileOptions& o = w.sw.sound;
    if (static_cast<uint32_t>(o.level) > 300 || !g.has_sound) return true;
    uint64_t d = FrameDuration(w.frame_rate);
    uint32_t length_ms = static_cast<uint32_t>(w.frame_count * d / 100);
    uint32_t start_ms =
        g.in_tb_den
            ? static_cast<uint32_t>(static_cast<uint64_t>(g.first_frame) * g.in_tb_num * 1000 / g.in_tb_den)
            : 0;
    uint32_t end_ms =
        start_ms +
        (g.tb_den ? static_cast<uint32_t>(static_cast<uint64_t>(w.frame_count) * g.tb_num * 1000 / g.tb_den)
                  : 0);
    w.sound = CSFileOpen(w.input_name.c_str(), o.level, 0, w.sw.ring_frame ? 1 : 0, 0, length_ms, o.rate,
                         o.bits, o.channels, start_ms, end_ms, 0, 0, 0, 0);
    if (!w.sound) {
        if (w.cancelled) return false; // the read stopped for the cancel: nothing to say
        VELDialogMessage(("Error reading the sound of " + w.input_name + ": " + CSFileOpenError() +
                          ". Use /L-1 to leave the sound out.")
                             .c_str(),
                         nullptr);
        return false;
    }
    CSFileSetOutput(w.sound, w.work_file);
    return true;
}

// Closes a file and erases it by the name it was opened with.
void close_and_erase(VELFILE* f) {
    std::string name = VELFileGetName(f);
    VELFileClose(f);
    VELFileErase(name.c_str());
}

// The output's drive and folder, ending with its separator ("" for the current folder).
std::string OutputFolder(const std::string& output) {
    std::string folder(output.size() + 2, '\0');
    std::memcpy(folder.data(), output.c_str(), output.size());
    GetFilePieces(folder.data(), 1, 1, 0, 0);
    AddBackslash(folder.data(), static_cast<int>(folder.size()));
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

// The file the finished output takes the place of, or "" when it may not: nothing is there
// (the name itself), or a file this user may write (a symbolic link's target, so the link
// stays). A read-only file stays protected, and a folder, FIFO or device is never replaced.
std::string OutputTarget(const std::string& output) {
    struct stat st;
    if (lstat(output.c_str(), &st) != 0) return errno == ENOENT ? output : std::string();
    std::string target = output;
    if (S_ISLNK(st.st_mode)) {
        char* resolved = realpath(output.c_str(), nullptr);
        if (!resolved) return std::string();
        target = resolved;
        std::free(resolved);
        if (stat(target.c_str(), &st) != 0) return std::string();
    }
    if (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return std::string();
    return target;
}

// A new file under a free name in `folder`, for the output while it is being written.
VELFILE* CreatePartFile(const std::string& folder) {
    std::string name(folder.size() + 32, '\0');
    for (uint32_t seed = VELTimerRead(), attempt = 0; attempt < 16; ++attempt, seed += 7919) {
        if (!GetTempName(name.data(), static_cast<int>(name.size()), folder.c_str(), "part", seed))
            return nullptr;
        if (VELFILE* f = VELFileCreateNew(kFileBuffer, name.c_str())) return f;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

void close_coders() {
    for (HUFFCODER*& c : g_work.coders) {
        HuffClose(c);
        c = nullptr;
    }
}

} // namespace

bool PrepareWork(char* command_line, VELDIALOG* dialog, int* result) {
    WorkState& w = g_work;
    *result = kResultStopped;
    // Installed here, on the work thread, so that it holds while the work runs whatever
    // the dialog set up before: an interrupt cancels at once, without a question.
    InstallCancelSignal();
    // The picture and sound readers give up a long read as soon as the work is cancelled.
    GFileSetStopCheck([]() -> int { return g_work.cancelled.load(); });
    w.dialog = dialog;
    w.has_window = VELDialogHasWindow(dialog) != 0;

    std::string output;
    if (!ReadCommandLine(command_line ? command_line : "", &w.sw, &w.input_name, &output)) {
        show_usage();
        return fail(result, kResultBadCommandLine);
    }

    w.source = GFileOpen(w.input_name.c_str(), &w.sw.picture, "Analyzing", SourceProgress);
    // The source has said why (through SourceProgress); the flag keeps the end from
    // showing the fields of a finished file.
    if (w.cancelled) return fail(result, kResultStopped);
    if (!w.source) return fail(result, kResultSourceFailed);
    const GFILE& g = *w.source;
    w.width = static_cast<uint32_t>(g.width);
    w.height = static_cast<uint32_t>(g.height);
    w.padded_height = (w.height + 3) & ~3u;
    w.frame_rate = g.frame_rate;
    w.frame_count = static_cast<uint32_t>(g.frame_count);
    w.source_size = g.total_size;
    w.frames_to_write = w.frame_count + (w.sw.ring_frame ? 1 : 0);

    // /P codes every other row: half the rows, still whole blocks. The frame plan sizes
    // its zero rates from the coded pixels, so they come first.
    w.coded_height = w.sw.height_mode ? (w.padded_height / 2) & ~3u : w.padded_height;
    w.pixels = w.width * w.coded_height;
    w.padded_pixels = w.width * w.padded_height;
    w.row_stride = w.sw.height_mode ? w.width * 2 : w.width;

    // Frames are coded in whole 4 x 4 blocks (the source pads its columns, the rows are
    // padded above); a picture whose rows /P halves below one block row has nothing to code.
    if (w.width < 4 || w.coded_height < 4) {
        VELDialogMessage(TooSmallText(g.picture_width, w.height, w.sw.height_mode).c_str(), nullptr);
        return fail(result, kResultSourceFailed);
    }

    SetupFramePlan();
    // An unreadable hint file ends the work here, before the overwrite question: an
    // existing output must not be lost over a failure already known.
    if (w.failure) return fail(result, kResultStopped);

    w.block_map.assign(w.pixels / 4, 0);
    w.double_cells.assign(w.pixels / 4, 0);
    w.half_cells.assign(w.pixels / 2, 0);
    // /J percent of the blocks (pixels / 16).
    // /J percent of the blocks (pixels / 16). Worked out in 64 bits: in 32 the
    // product wraps above ~43 million pixels and every frame would be promoted.
    w.auto_key_threshold = static_cast<uint32_t>(uint64_t(w.sw.auto_key_percent) * w.pixels / 1600);
    w.first_frame_number = static_cast<uint32_t>(g.first_frame) + 1;
    w.replay_first.assign(w.frames_to_write, 0);
    w.replay_count.assign(w.frames_to_write, 0);

    if (!HasExtension(output.c_str())) output += ".qvr";

    if (!CheckForDup(w.source, output.c_str())) return fail(result, kResultOutputFailed);

    SetStatusLine("Creating output file...");
    const bool refused = !w.sw.overwrite && !overwrite(output.c_str(), 1);
    // A signal during the question cancels (the question then reads as "no").
    if (w.cancelled) return fail(result, kResultStopped);
    if (refused) return fail(result, kResultOverwriteRefused);

    // The work file sits beside the output, on the same disk.
    const std::string folder = OutputFolder(output);
    std::string temp(folder.size() + 32, '\0');
    if (GetTempName(temp.data(), static_cast<int>(temp.size()), folder.c_str(), "qvr", VELTimerRead()))
        w.work_file = VELFileCreateNew(kFileBuffer, temp.c_str());
    if (!w.work_file) {
        VELDialogMessage("Error creating temporary file.", nullptr);
        return fail(result, kResultWorkFileFailed);
    }

    // The file is written under a name of its own in the output's folder and takes the
    // output's name only when it is whole (RunPasses): a failed or cancelled run leaves an
    // existing output as it was.
    w.output_name = output;
    w.output_target = OutputTarget(output);
    if (!w.output_target.empty()) w.output = CreatePartFile(OutputFolder(w.output_target));
    if (!w.output) {
        VELDialogMessage("Error creating Quaver file.", nullptr);
        return fail(result, kResultOutputFailed);
    }

    for (HUFFCODER*& c : w.coders) {
        c = HuffOpen(0);
        if (!c) {
            VELDialogMessage("Not enough memory.", nullptr);
            return fail(result, kResultStopped);
        }
        HuffSetOutput(c, w.output);
    }

    if (!open_sound()) return fail(result, kResultStopped);

    VELDialogSetProgressRange(dialog, 0, 99);
    VELDialogSetText(dialog, VEL_ID_PROPERTIES,
                     PropertiesText(w.width, w.padded_height, w.frame_rate).c_str());
    VELDialogSetText(dialog, VEL_ID_INPUT, g.name);
    VELDialogSetText(dialog, VEL_ID_OUTPUT, output.c_str());
    if (!w.sound) VELDialogSetText(dialog, VEL_ID_SOUND, "None.");

    w.t0 = VELTimerRead();
    VELDialogSetTimer(StatusTimer, 500);
    return true;
}

void RunPasses(int* result) {
    WorkState& w = g_work;
    AnalysisPass();
    if (!w.failure) EncodingPass();
    if (w.failure) return;
    w.output_size = static_cast<uint64_t>(VELFileSize(w.output));
    // The last buffered bytes are stored only now: a failing close is a failed file.
    std::string name = VELFileGetName(w.output);
    int closed = VELFileClose(w.output);
    w.output = nullptr;
    if (closed != 0) {
        VELDialogMessage("Error writing to disk - probably out of disk space.", nullptr);
        VELFileErase(name.c_str());
        fail(result, kResultStopped);
        return;
    }
    if (w.cancelled || std::rename(name.c_str(), w.output_target.c_str()) != 0) {
        if (!w.cancelled) VELDialogMessage("Error creating Quaver file.", nullptr);
        VELFileErase(name.c_str());
        fail(result, w.cancelled ? kResultStopped : kResultOutputFailed);
        return;
    }
    *result = kResultDone;
}

int FinishWork(int result) {
    WorkState& w = g_work;
    StatusTimer(w.dialog);
    w.work_ended = 1;
    // The status routine may be running on the dialog's thread right now; it must not see
    // the sound source or the files go away under it.
    while (w.status_busy != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    VELDialogSetTimer(nullptr, 0);

    if (w.sound) {
        CSFileClose(w.sound);
        w.sound = nullptr;
    }
    if (w.output) {
        if (w.failure)
            close_and_erase(w.output);
        else
            VELFileClose(w.output);
        w.output = nullptr;
    }
    if (w.work_file) {
        close_and_erase(w.work_file);
        w.work_file = nullptr;
    }
    if (w.palette_record) {
        VELOFlicClose(w.palette_record);
        w.palette_record = nullptr;
    }
    if (!w.palette_record_name.empty()) VELFileErase(w.palette_record_name.c_str());
    if (w.sw.delete_hint) VELFileErase(w.sw.hint_name.c_str());
    close_coders();
    if (w.source) {
        GFileClose(w.source);
        w.source = nullptr;
    }

    if (!w.failure) {
        char text[64];
        std::snprintf(text, sizeof text, "%u total frames compressed.", w.frames_to_write);
        VELDialogSetText(w.dialog, VEL_ID_STATUS, text);
        VELDialogSetText(w.dialog, VEL_ID_ELAPSED_LABEL, "Total time:");
        char elapsed[16];
        VELDialogSetText(w.dialog, VEL_ID_ELAPSED, GetElapsedTime(elapsed, VELTimerRead() - w.t0));
        VELDialogSetText(w.dialog, VEL_ID_REMAINING, "Done!");
        VELDialogSetText(w.dialog, VEL_ID_SIZE, ("Final: " + SizeText(w.output_size, w.source_size)).c_str());
        VELDialogSetProgress(w.dialog, 100);
        VELDialogEnable(w.dialog, VEL_ID_VIEW, 1);
    }
    return result;
}

int CompressWork(char* command_line, VELDIALOG* dialog) {
    int result = kResultStopped;
    try {
        if (PrepareWork(command_line, dialog, &result)) RunPasses(&result);
    } catch (const std::bad_alloc&) {
        VELDialogMessage("Not enough memory.", nullptr);
        g_work.failure = 1;
        result = kResultStopped;
    }
    return FinishWork(result);
}

int QuaverMain(int argc, char** argv) {
    std::string line = JoinArguments(argc, argv);
    RemoveMinusSwitches(line.data());
    int present = 0;
    int option = GetSwitchNum(line.data(), '#', 0, &present);
    line.resize(std::strlen(line.c_str()));
    int result = VELDialogInit(nullptr, option, line.c_str(), 0, present, CompressWork, ButtonPressed);
    if (!g_work.has_window) std::fprintf(stderr, "result %d\n", result);
    return result;
}
