// The chunks at the start of a frame, found without decoding its block stream: a palette
// chunk (frame type bit 0), then a sound chunk (bit 1) that starts with its own 32-bit length.
// The player reads sound ahead of the pictures and the info listing shows chunk sizes, so
// both need them apart from QuaverDecodeNext; the checks are the decoder's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "compressor/format/quaver_decoder.h"

struct FrameChunks {
    std::size_t palette_bytes = 0;       // 4 x L, 0 without a palette chunk
    const std::uint8_t* sound = nullptr; // the sound chunk, length word included; null without one
    std::size_t sound_bytes = 0;
};

// False with a message naming the frame when a chunk is damaged.
bool ReadFrameChunks(const quaver::QuaverDecoder& d, std::size_t entry, FrameChunks& out, std::string& error);
