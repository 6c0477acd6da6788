#include "common/data_location.h"

#include <filesystem>

// The way from the installed bin folder to the data folder, from the build's
// install layout ("../share/brickcast" for the usual one).
#ifndef TOOLSET_DATA_FROM_BIN
#define TOOLSET_DATA_FROM_BIN "../share/brickcast"
#endif

std::string installed_data_directory(const std::string& program_dir) {
    std::filesystem::path dir = std::filesystem::path(program_dir) / TOOLSET_DATA_FROM_BIN;
    std::string text = dir.lexically_normal().string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}
