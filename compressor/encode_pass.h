// The encoding pass: the second pass over the frames, which writes the Quaver file (layout in
// docs/quaver-format.md) from the work file of the analysis pass and the four coders.
#pragma once

#include <cstdint>
#include <vector>

// The 104-byte header as the pass writes it first (sizes, trees and sound still 0).
std::vector<uint8_t> BuildQuaverHeader(uint32_t width, uint32_t coded_height, uint32_t frames_to_write,
                                       int32_t frame_rate, bool ring_frame, uint32_t height_mode);

// Sound word of track 0: rate, channels, bits, and the coding in use with its level.
uint32_t QuaverSoundWord(int rate, int channels, int bits, bool alternative, int level);

// The pass itself (EncodingPass of passes.h calls it): runs on the work thread after the
// analysis pass, reads and writes g_work and g_frames and stops early when the failure flag
// becomes set. Writes the header and tables twice: placeholders first, final values last.
void RunEncodingPass();
