#include "player/frame_timing.h"

FrameTiming TimingFromRate(std::int32_t rate_value) {
    FrameTiming t;
    if (rate_value < 0) {
        // Widened first: the magnitude of the most negative value does not fit 32 bits.
        t.frame_us = -static_cast<std::int64_t>(rate_value) * 10;
    } else if (rate_value > 0) {
        t.frame_us = static_cast<std::int64_t>(rate_value) * 1000;
    } else {
        t.frame_us = kFallbackFrameUs;
        t.fallback = true;
    }
    return t;
}
