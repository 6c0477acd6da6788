#include "frontend/settings_file.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/c_numbers.h"
#include "common/profile.h"

namespace {

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The whole file, or an empty text when it cannot be read: every key then
// takes its default, as a missing file does.
std::string file_contents(const std::string& path) {
    std::string contents;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return contents;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        contents.append(chunk, n);
    std::fclose(f);
    return contents;
}

} // namespace

bool parse_integer_text(const std::string& text, int* value) {
    std::string_view s = trim_blanks(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

bool parse_real_text(const std::string& text, double* value) {
    std::string s(trim_blanks(text));
    if (s.empty()) return false;
    size_t consumed = 0;
    double v = c_real_prefix(s.c_str(), &consumed);
    if (consumed != s.size() || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

std::string SettingsFile::read_text(const char* section, const char* key,
                                    const std::string& default_text) const {
    return profile_value(file_contents(path_), section, key, default_text);
}

int SettingsFile::read_integer(const char* section, const char* key, int default_value) const {
    int value = default_value;
    return parse_integer_text(read_text(section, key, ""), &value) ? value : default_value;
}

double SettingsFile::read_real(const char* section, const char* key, double default_value) const {
    double value = default_value;
    return parse_real_text(read_text(section, key, ""), &value) ? value : default_value;
}

bool SettingsFile::write_text(const char* section, const char* key, const std::string& value) {
    if (!storable(value)) {
        errno = EINVAL;
        return false;
    }
    return write_profile_string(section, key, value.c_str(), path_.c_str());
}

bool SettingsFile::write_integer(const char* section, const char* key, int value) {
    return write_text(section, key, std::to_string(value));
}

bool SettingsFile::write_real(const char* section, const char* key, double value) {
    return write_text(section, key, c_real_text(value));
}
