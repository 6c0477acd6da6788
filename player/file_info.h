// --info: a file's header, frame tables and per-frame sizes and kinds, as text for people or
// as one JSON object for machines.
#pragma once

#include <string>

#include "compressor/format/quaver_decoder.h"

// `damage` is what opening found wrong (empty for a sound file); it is listed too.
std::string InfoText(const std::string& path, const quaver::QuaverDecoder& d, const std::string& damage);
std::string InfoJson(const std::string& path, const quaver::QuaverDecoder& d, const std::string& damage);

// The sound word in words: "none", or e.g. "22050 Hz, 16-bit, stereo, standard coding".
std::string SoundWordText(std::uint32_t word);
