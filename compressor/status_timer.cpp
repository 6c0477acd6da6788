/*
 * Refreshes the progress dialog from the shared work state and formats the figures it shows.
 * StatusTimer brackets each refresh with the status_busy counter and skips it once the work has
 * ended or failed. refresh updates the status line, then the elapsed time at most every 1.5 s,
 * then the caption, progress and remaining time when the frame index changes, and then the
 * projected size when the output size changes.
 */
#include "compressor/status_timer.h"

#include <cstdio>

namespace {

std::string elapsed_text(uint32_t ms) {
    char text[16];
    return GetElapsedTime(text, ms);
}

// The status routine's work between the busy counter's increment and decrement.
void refresh(VELDIALOG* dialog) {
    WorkState& w = g_work;
    std::string line = TakeStatusLine();
    if (!line.empty()) VELDialogSetText(dialog, VEL_ID_STATUS, line.c_str());

    uint32_t elapsed = VELTimerRead() - w.t0;
    // Both tests keep the unsigned subtraction from wrapping when the timer reads below the value
    // already shown.
    if (elapsed > w.shown_elapsed && elapsed - w.shown_elapsed > 1500) {
        w.shown_elapsed = elapsed;
        VELDialogSetText(dialog, VEL_ID_ELAPSED, elapsed_text(elapsed).c_str());
    }

    int32_t index = w.frame_index;
    // Sound info, caption, progress and remaining time change only when a new frame index is seen.
    if (index != w.shown_index) {
        if (w.sound) VELDialogSetText(dialog, VEL_ID_SOUND, SoundInfoText(*w.sound).c_str());
        w.shown_index = index;
        uint32_t percent = static_cast<uint32_t>(w.percent.load());
        char caption[64];
        std::snprintf(caption, sizeof caption, "%u%% - Quaver Compressor", percent);
        VELDialogSetCaption(dialog, caption);
        VELDialogSetProgress(dialog, static_cast<int>(percent));
        uint32_t first_frame_ms = w.t1 - w.t0;
        // The remaining time is extrapolated from the time after the first frame, so it waits
        // until that time exists.
        if (percent != 0 && w.shown_elapsed > first_frame_ms)
            VELDialogSetText(dialog, VEL_ID_REMAINING,
                             elapsed_text(RemainingMs(w.shown_elapsed, first_frame_ms, percent)).c_str());
    }

    uint64_t size = w.output_size;
    // With no frame counted, ProjectedSize would give 0. For example, 50,000 bytes after 10 of 100
    // frames projects to 500,000.
    if (size != w.shown_size && w.shown_index != 0) {
        w.shown_size = size;
        uint64_t projected = ProjectedSize(w.frames_to_write, size, static_cast<uint32_t>(w.shown_index));
        VELDialogSetText(dialog, VEL_ID_SIZE, ("Projecting: " + SizeText(projected, w.source_size)).c_str());
    }
}

} // namespace

void StatusTimer(VELDIALOG* dialog) {
    WorkState& w = g_work;
    ++w.status_busy;
    if (!w.work_ended && !w.failure && VELDialogHasItem(dialog, VEL_ID_STATUS)) {
        try {
            refresh(dialog);
        } catch (...) {
            // A refresh that fails is simply skipped; the next tick tries again.
        }
    }
    --w.status_busy;
}

std::string SizeText(uint64_t bytes, uint64_t source_size) {
    char comma[32];
    CommaNum(comma, bytes);
    // An empty file has no ratio to show.
    uint64_t whole = bytes ? source_size / bytes : 0;
    uint64_t tenth = bytes ? source_size * 10 / bytes % 10 : 0;
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, " bytes (%llu.%01llu to 1)", static_cast<unsigned long long>(whole),
                  static_cast<unsigned long long>(tenth));
    return std::string(comma) + ratio;
}

uint32_t FrameDuration(int32_t frame_rate) {
    // A positive value is in milliseconds and is multiplied by 100. For example, 67 ms gives 6700.
    if (frame_rate < 0) return static_cast<uint32_t>(-static_cast<int64_t>(frame_rate));
    return static_cast<uint32_t>(frame_rate) * 100;
}

std::string PropertiesText(uint32_t width, uint32_t padded_height, int32_t frame_rate) {
    uint32_t d = FrameDuration(frame_rate);
    // A source without a frame duration shows no rate instead of dividing by zero.
    uint32_t whole = d ? 100000 / d : 0;
    // For example, d = 6700 gives 14 whole and 1492 % 100 = 92, so the text reads 14.92 frames per
    // second.
    uint32_t hundredths = d ? 10000000 / d % 100 : 0;
    char text[96];
    std::snprintf(text, sizeof text, "%u x %u, %u.%02u frames per second", width, padded_height, whole,
                  hundredths);
    return text;
}

std::string SoundInfoText(const CSFILE& sound) {
    char text[96];
    std::snprintf(text, sizeof text, "%i hz, %i-bit, %s", sound.rate, sound.bits,
                  sound.channels == 2 ? "stereo" : "mono");
    std::string info = text;
    if (sound.total_out != 0) {
        std::snprintf(text, sizeof text, " (%llu.%01llu to 1)",
                      static_cast<unsigned long long>(sound.total_in / sound.total_out),
                      static_cast<unsigned long long>(sound.total_in * 10 / sound.total_out % 10));
        info += text;
    }
    return info;
}

uint64_t ProjectedSize(uint32_t frames, uint64_t size, uint32_t index) {
    return index ? static_cast<uint64_t>(frames) * size / index : 0;
}

uint32_t RemainingMs(uint32_t elapsed, uint32_t first_frame_ms, uint32_t percent) {
    if (percent == 0 || elapsed <= first_frame_ms) return 0;
    // For example, 10000 ms elapsed, a first frame of 1000 ms and 25 percent done give 9000 × 75 /
    // 25 = 27000 ms left.
    return static_cast<uint32_t>(static_cast<uint64_t>(elapsed - first_frame_ms) * (100 - percent) / percent);
}
