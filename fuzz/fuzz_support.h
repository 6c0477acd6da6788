// What the converter's fuzz targets share: a private folder that serves as
// the converter's program folder (with a settings file) and as the home of
// the input file, for readers that take a path.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "converter/driver/settings.h"

// Creates the folder once, writes the settings file into it, points
// program_dir at it and silences the converter's console text.
inline const std::string& fuzz_folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/toolset-fuzz-XXXXXX";
        std::string dir = mkdtemp(pattern);
        FILE* ini = std::fopen((dir + "/BRICKCAST FE.ini").c_str(), "wb");
        std::fputs("[main]\r\nmodel_scaler=1.5\r\nflip_x=1\r\nswap_xy=1\r\nestimate_origin=1\r\n"
                   "sgn=1\r\nmaterials=1\r\ntextures=1\r\njdv=1\r\n",
                   ini);
        std::fclose(ini);
        std::snprintf(program_dir, sizeof program_dir, "%s/", dir.c_str());
        std::snprintf(ini_path, sizeof ini_path, "%s/BRICKCAST FE.ini", dir.c_str());
        std::freopen("/dev/null", "w", stdout);
        return dir;
    }();
    return folder;
}

// Writes the input to a file of the given name in the fuzz folder; its path.
inline std::string fuzz_input_file(const char* name, const uint8_t* data, size_t size) {
    std::string path = fuzz_folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
