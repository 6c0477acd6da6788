// When each frame is shown. The header's rate value is signed: below 0 it is the frame
// duration in 1/100000 s (absolute value), above 0 in milliseconds. Times are whole
// microseconds, which hold both units exactly, and frame n starts at n x duration, never at a
// running sum, so a long play does not drift.
#pragma once

#include <cstdint>

struct FrameTiming {
    std::int64_t frame_us = 0; // duration of one frame, always above 0
    bool fallback = false;     // the rate value gave no duration (0); kFallbackFrameUs is used
};

// 15 frames per second, for a file whose rate value is 0.
inline constexpr std::int64_t kFallbackFrameUs = 66667;

FrameTiming TimingFromRate(std::int32_t rate_value);

// Start of the frame with play number `seq` (frames shown since the start, loops included).
inline std::int64_t FrameStartUs(const FrameTiming& t, std::int64_t seq) {
    return seq * t.frame_us;
}

// Play number of the frame on show at media time `us` (0 before the start).
inline std::int64_t FrameAtUs(const FrameTiming& t, std::int64_t us) {
    return us <= 0 ? 0 : us / t.frame_us;
}

// a x b / c, rounded down, for a, b, c >= 0 and c > 0, without overflowing in between
// (sample positions multiply microseconds by sample rates).
inline std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    return static_cast<std::int64_t>(static_cast<__int128>(a) * b / c);
}
