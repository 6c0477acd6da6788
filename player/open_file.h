// Opening a file for playing, dumping or listing. A file cut off inside its frames (a copy
// that stopped early) is still worth showing up to the cut: its whole frames are kept and the
// rest is reported as damage. Every other fault of the header, tables or trees refuses the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compressor/format/quaver_decoder.h"

// The bytes of a file of the whole frames of `file` when the file fails to open only because
// its frames run past its end or stop short of it: the frame tables shortened to the frames
// that are there (without the ring frame when it is cut), the trees moved up to follow them.
// False when the file has another fault, or not one whole frame.
bool KeepWholeFrames(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& kept,
                     std::string& what);

// Reads and opens `path`. `damage` gets what was wrong when only the whole frames of a cut
// file could be opened; `error` the reason when nothing could, and `damaged`, when given,
// whether that reason is damage to a Quaver file (its signature is there) rather than a file
// that cannot be read or is no Quaver file at all.
bool OpenQuaverFile(const std::string& path, quaver::QuaverDecoder& d, std::string& damage,
                    std::string& error, bool* damaged = nullptr);

// The same on bytes already read.
bool OpenQuaverBytes(std::vector<std::uint8_t> bytes, quaver::QuaverDecoder& d, std::string& damage,
                     std::string& error, bool* damaged = nullptr);
