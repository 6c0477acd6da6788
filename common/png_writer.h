// PNG pictures written through libpng: truecolour (8-bit RGB, or RGBA with opacity) and palette
// (8-bit indices).
// The encoders write into a byte vector; write_file_bytes puts the bytes on disk through a
// temporary name in the same folder, so a failed write leaves no half-written picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// rgb: height rows, top row first, `stride` bytes apart, 3 bytes (r, g, b) per pixel.
// False with a message when the size is not positive or libpng fails.
bool encode_png_rgb(int width, int height, const std::uint8_t* rgb, std::size_t stride,
                    std::vector<std::uint8_t>& out, std::string& error);

// rgba: as rgb with a fourth byte per pixel, its opacity (0 transparent, 255 opaque).
bool encode_png_rgba(int width, int height, const std::uint8_t* rgba, std::size_t stride,
                     std::vector<std::uint8_t>& out, std::string& error);

// indices: height rows, top row first, `stride` bytes apart, one palette index per pixel.
// palette_rgb: palette_count entries of (r, g, b), 1..256 entries; every index must be below
// palette_count.
bool encode_png_indexed(int width, int height, const std::uint8_t* indices, std::size_t stride,
                        const std::uint8_t* palette_rgb, int palette_count,
                        std::vector<std::uint8_t>& out, std::string& error);

// Writes `bytes` to `path` (temporary file in the same folder, then rename).
bool write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);
