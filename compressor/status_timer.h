// The status routine that refreshes the progress dialog twice a second, and the texts and
// figures it shows.
#pragma once

#include <cstdint>
#include <string>

#include "compressor/work_state.h"

// Refreshes Status, Elapsed, Remaining, Sound info, caption, progress and File size from
// the work state. Runs on the dialog's thread every 500 ms and once on the work thread at
// the end of the work; does nothing once the work has ended or failed.
void StatusTimer(VELDIALOG* dialog);

// "1,234,567 bytes (12.3 to 1)": a byte count and how much smaller it is than the source.
std::string SizeText(uint64_t bytes, uint64_t source_size);
// Frame duration in 1/100000 s from a frame rate value (negative: that duration; positive:
// milliseconds).
uint32_t FrameDuration(int32_t frame_rate);
// The Properties field: "320 x 200, 14.99 frames per second".
std::string PropertiesText(uint32_t width, uint32_t padded_height, int32_t frame_rate);
// The Sound info field: "22050 hz, 16-bit, stereo (3.2 to 1)".
std::string SoundInfoText(const CSFILE& sound);
// The whole file's size projected from the size after `index` of `frames` frames.
uint64_t ProjectedSize(uint32_t frames, uint64_t size, uint32_t index);
// Time left, from the time spent since the first frame and the percent done.
uint32_t RemainingMs(uint32_t elapsed, uint32_t first_frame_ms, uint32_t percent);
