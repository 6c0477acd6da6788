// The compressor's program-wide work state and its result codes.
//
// One instance, `g_work`, is shared by the work routine and both passes (work thread), the
// status and button routines (dialog thread) and the viewer thread. The passes poll
// `failure` and stop when it is set; nothing else is needed to cancel. The counters and
// the values the status routine reads while the passes write them are atomics, so the
// two sides never need a lock; the status line, a text, is handed over under a mutex
// (see SetStatusLine / TakeStatusLine).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "compressor/velutil/velutil.h"

// Result of the work routine, and so of the program.
enum ResultCode : int {
    kResultDone = 0,                // the file was written
    kResultStopped = 8001,          // a pass stopped (failure or cancel); also the starting value
    kResultSourceFailed = 8002,     // the picture source could not be opened
    kResultOverwriteRefused = 8003, // the output exists and overwriting was refused
    kResultBadCommandLine = 8005,   // bad or incomplete command line; the usage was shown
    kResultOutputFailed = 8006,     // duplicate-name check failed or the output could not be created
    kResultWorkFileFailed = 8007,   // the work file could not be created
};

// Key-frame interval taken when /K is absent or 0: in practice "never by interval".
constexpr uint32_t kNoKeyInterval = 268435456;

// The switches the compressor reads itself, plus the picture and sound switches it hands
// back to the library unread.
struct Switches {
    uint32_t key_interval = kNoKeyInterval; // /K, frames between key frames
    uint32_t height_mode = 0;               // /P: 0 none, 1 interlace, 2 double
    uint32_t auto_key_percent = 95;         // /J, 0..100
    uint32_t lookahead = 8;                 // /V, frames in the rate window, 1..64
    int32_t data_rate = 250000;             // /N: percent 0..200, or bytes per second from 1000
    // /M: up to 1000 a multiple of the overall rate in hundredths (250 = 2.5 times), above
    // 1000 a peak rate in bytes per second.
    int32_t peak_rate = 300;
    bool ring_frame = false;  // /G
    // /+: the measured rate plan (measured_plan.h): exact when the exact file fits the request,
    // otherwise the budget spent on the frames' measured coded size.
    bool measured_plan = false;
    bool overwrite = false;   // /O
    std::string hint_name;    // /@, without a leading "*"
    bool delete_hint = false; // the name was given as "*name": erase it at the end
    GFileOptions picture;     // the picture switches (library's)
    CSFileOptions sound;      // the sound switches (library's); sound.level is read here
};

// Indices of the four Huffman coders in WorkState::coders, in the order they are opened
// and their trees are written.
enum CoderIndex : int { kCoderMonoMap = 0, kCoderMonoColour = 1, kCoderFull = 2, kCoderType = 3 };

struct WorkState {
    // --- shared between threads -----------------------------------------------------------
    std::atomic<int> failure{0};          // set on any failure and by a confirmed cancel
    std::atomic<int> cancelled{0};        // set with `failure` by a confirmed cancel or a signal
    std::atomic<int> work_ended{0};       // set by the work routine once its passes are over
    std::atomic<int32_t> status_busy{0};  // status routine running (increment / decrement only)
    std::atomic<int32_t> viewer_count{0}; // viewer threads (increment / decrement only)
    std::atomic<int32_t> frame_index{0};  // current frame, written by the passes
    std::atomic<int32_t> percent{0};      // 0..100, written by the passes
    std::atomic<uint64_t> output_size{0}; // written by the encoding pass and at the end
    std::atomic<uint32_t> t0{0};          // work start (VELTimerRead ms)
    std::atomic<uint32_t> t1{0};          // first frame fetched (VELTimerRead ms)
    std::mutex status_mutex;
    std::string status_line;   // pending text for the Status field; empty: nothing pending
    std::string output_name;   // remembered for the viewer once the output file is created
    std::string output_target; // the file the finished output replaces (a link's target)
    bool has_window = false;   // the dialog shows a window (else the terminal stand-in)

    // What the status routine last showed (it may run on both threads at the very end).
    std::atomic<uint32_t> shown_elapsed{0};
    std::atomic<int32_t> shown_index{-1};
    std::atomic<uint64_t> shown_size{0};

    // --- the work thread's own ------------------------------------------------------------
    VELDIALOG* dialog = nullptr;
    Switches sw;
    std::string input_name;

    GFILE* source = nullptr;
    CSFILE* sound = nullptr;
    VELFILE* output = nullptr;
    VELFILE* work_file = nullptr;
    HUFFCODER* coders[4] = {};

    // Picture geometry. Frames are coded in 4x4 blocks, so heights are multiples of 4.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t padded_height = 0;      // height rounded up to a multiple of 4
    uint32_t coded_height = 0;       // padded height, or half of it (to a multiple of 4) with /P
    uint32_t pixels = 0;             // width x coded height
    uint32_t padded_pixels = 0;      // width x padded height
    uint32_t row_stride = 0;         // width, doubled with /P (every other source row is coded)
    int32_t frame_rate = 0;          // the source's frame rate value (see GFILE::frame_rate)
    uint32_t frame_count = 0;        // frames the source delivers
    uint32_t frames_to_write = 0;    // frame count, plus the ring frame with /G
    uint64_t source_size = 0;        // total uncompressed size of the source
    uint32_t first_frame_number = 0; // the source's first-frame index + 1 (for messages)
    uint32_t auto_key_threshold = 0; // non-void blocks above which a frame becomes a key frame

    std::vector<uint8_t> block_map;    // pixels / 4 bytes
    std::vector<uint8_t> double_cells; // pixels / 4 bytes
    std::vector<uint8_t> half_cells;   // pixels / 2 bytes
    // Per frame to write, recorded by the first pass and replayed by the second: the first
    // usable palette index and the usable count minus 1.
    std::vector<uint8_t> replay_first;
    std::vector<uint8_t> replay_count;

    // The palette record of the first pass: open handle (until the source switches to
    // replay) and its file name (kept until the end of the work, to erase it).
    VELOFLIC* palette_record = nullptr;
    std::string palette_record_name;
};

extern WorkState g_work;

// Sets the text the status routine shows next (any thread).
void SetStatusLine(const std::string& text);
// Takes the pending status text, leaving none; empty when nothing is pending.
std::string TakeStatusLine();
// Back to the state of a fresh process: flags and counters clear, nothing open.
// For a new run in the same process (tests); nothing may be open or running.
void ResetWorkState();
