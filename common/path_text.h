// Path text helpers. Paths coming from settings files and 3DS files may use
// either separator, so a path is cut at the last '/' or '\\' whichever it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline bool is_path_separator(char c) {
    return c == '/' || c == '\\';
}

// Position of the last separator of either kind, or std::string_view::npos.
inline size_t last_path_separator(std::string_view path) {
    return path.find_last_of("/\\");
}

// Everything up to and including the last separator; empty when there is none.
inline std::string path_directory_part(std::string_view path) {
    size_t cut = last_path_separator(path);
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

// Everything after the last separator; the whole text when there is none.
inline std::string path_name_part(std::string_view path) {
    size_t cut = last_path_separator(path);
    return cut == std::string_view::npos ? std::string(path) : std::string(path.substr(cut + 1));
}
