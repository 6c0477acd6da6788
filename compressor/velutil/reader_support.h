// What the picture and sound readers share: FFmpeg's error codes as text, the way a reader
// gives up with a reason, and the largest picture a frame buffer of the source takes.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(1) << 26;

inline std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Puts the reason where the caller wants it (if anywhere) and answers false.
inline bool FailWith(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}
