// Reader of 8-bit palettised BMP pictures (uncompressed, bottom-up or top-down).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BmpPicture {
    int width = 0;
    int height = 0;
    uint8_t palette[768] = {};   // red, green, blue per entry; unused entries 0
    std::vector<uint8_t> pixels; // width x height indices, rows top-down
};

// Decodes a BMP held in memory. False with a reason in *error for anything that is not a
// well-formed 8-bit palettised picture; never reads outside [data, data + size).
bool bmp_decode(const uint8_t* data, size_t size, BmpPicture* out, std::string* error,
                bool header_only = false);
// Reads and decodes a file; the reason names the file's problem, not the file.
bool bmp_load(const char* path, BmpPicture* out, std::string* error, bool header_only = false);
