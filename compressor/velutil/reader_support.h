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

// Whether the stop check set with GFileSetStopCheck asks to stop now.
bool StopRequested();

// FFmpeg's interrupt callback over StopRequested: a format context opened with it gives up
// reading (AVERROR_EXIT) as soon as a stop is asked for.
inline int StopCallback(void*) {
    return StopRequested() ? 1 : 0;
}

// Puts the reason where the caller wants it (if anywhere) and answers false.
inline bool FailWith(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}
