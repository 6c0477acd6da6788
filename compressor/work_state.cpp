/*
 * Holds the one shared work state and the routines that pass the status text between threads and
 * return every field to its starting value. The status text is the one field read and written only
 * under status_mutex; the other shared values are atomics.
 */
#include "compressor/work_state.h"

WorkState g_work;

void SetStatusLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_work.status_mutex);
    g_work.status_line = text;
}

// The swap leaves the shared text empty, so each text is taken once. A SetStatusLine before the
// next take replaces a text that was never shown.
std::string TakeStatusLine() {
    std::lock_guard<std::mutex> lock(g_work.status_mutex);
    std::string text;
    text.swap(g_work.status_line);
    return text;
}

void ResetWorkState() {
    WorkState& w = g_work;
    w.failure = 0;
    w.cancelled = 0;
    w.work_ended = 0;
    w.status_busy = 0;
    w.viewer_count = 0;
    w.frame_index = 0;
    w.percent = 0;
    w.output_size = 0;
    w.t0 = 0;
    w.t1 = 0;
    {
        // The status text is cleared under the same lock its setter and taker use.
        std::lock_guard<std::mutex> lock(w.status_mutex);
        w.status_line.clear();
    }
    w.output_name.clear();
    w.output_target.clear();
    w.has_window = false;
    w.shown_elapsed = 0;
    // -1 and the Switches defaults below repeat the header's initial values, not zeros: for
    // example, key_interval goes back to kNoKeyInterval and lookahead to 8.
    w.shown_index = -1;
    w.shown_size = 0;
    w.dialog = nullptr;
    w.sw = Switches{};
    w.input_name.clear();
    w.source = nullptr;
    w.sound = nullptr;
    w.output = nullptr;
    w.work_file = nullptr;
    for (HUFFCODER*& c : w.coders)
        c = nullptr;
    w.width = w.height = w.padded_height = w.coded_height = 0;
    w.pixels = w.padded_pixels = w.row_stride = 0;
    w.frame_rate = 0;
    w.frame_count = w.frames_to_write = 0;
    w.source_size = 0;
    w.first_frame_number = 0;
    w.auto_key_threshold = 0;
    w.block_map.clear();
    w.double_cells.clear();
    w.half_cells.clear();
    w.replay_first.clear();
    w.replay_count.clear();
    w.palette_record = nullptr;
    w.palette_record_name.clear();
}
