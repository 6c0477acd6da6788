/*
 * Reads and writes one profile-style settings file. read_section loads the whole file text through
 * file_contents and hands it to profile_section_entries. It wraps the resulting name/value pairs
 * in a SettingsSection, whose text, integer and real getters look keys up and fall back to the
 * caller's defaults. write_values rejects any value holding a line end before it touches the file.
 * It then calls write_profile_strings once and turns a failure into an error_ text.
 * parse_integer_text and parse_real_text are strict whole-text readers that back the section
 * getters.
 */
#include "frontend/settings_file.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <strings.h>
#include <sys/stat.h>

#include "common/c_numbers.h"
#include "common/profile.h"
#include "common/regular_file.h"

namespace {

// Only spaces and tabs are stripped, from both ends. A carriage return or other blank stays in the
// text, so a value like "12\r" is malformed.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The whole file, or an empty text when it cannot be read: every key then
// takes its default, as a missing file does. A FIFO or device is not read.
std::string file_contents(const std::string& path) {
    std::string contents;
    FILE* f = open_regular_file(path.c_str()).file;
    if (!f) return contents;
    char chunk[4096];
    size_t n;
    // Chunks are appended until fread returns zero, which happens at end of file or on a read
    // error.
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
    // A sign is optional. negative is set only for '-', and i moves past either sign.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Empty text or a lone sign has no digits and is rejected: "" and "-" give false.
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        // Every character after the sign must be a digit, so "12a" and "1 2" are both malformed.
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // The cap is INT_MAX + 1 so that "-2147483648" (magnitude 2147483648) still passes. It
        // also keeps v from overflowing long long on long digit strings. "2147483648" passes here
        // but is rejected by the range check after the sign is applied.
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
    // consumed receives how many characters c_real_prefix read as a number.
    double v = c_real_prefix(s.c_str(), &consumed);
    // The whole trimmed text must be consumed, so "1.5x" (3 of 4 characters) fails. Infinite and
    // NaN results are rejected too.
    if (consumed != s.size() || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

SettingsSection::SettingsSection(std::vector<std::pair<std::string, std::string>> entries)
    : entries_(std::move(entries)) {}

std::string SettingsSection::text(const char* key, const std::string& default_text) const {
    // Names match in any case and the first line of a key wins, as the
    // profile reader has it.
    for (const auto& [name, value] : entries_)
        if (strcasecmp(name.c_str(), key) == 0) return value;
    // With no match, the default loses its trailing blanks but keeps leading ones. A stored value
    // is returned exactly as the entries hold it.
    std::string_view d = default_text;
    while (!d.empty() && (d.back() == ' ' || d.back() == '\t'))
        d.remove_suffix(1);
    return std::string(d);
}

int SettingsSection::integer(const char* key, int default_value) const {
    int value = default_value;
    // An absent key reads as "", which parse_integer_text rejects, so the default comes back. The
    // parsed value is used only on success.
    return parse_integer_text(text(key, ""), &value) ? value : default_value;
}

double SettingsSection::real(const char* key, double default_value) const {
    double value = default_value;
    // This follows the same path as integer: absent, empty or malformed text yields default_value.
    return parse_real_text(text(key, ""), &value) ? value : default_value;
}

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

SettingsSection SettingsFile::read_section(const char* section) const {
    // Each call reads the file afresh. Empty contents, from a missing or unreadable file, give a
    // section where every key takes its default.
    return SettingsSection(profile_section_entries(file_contents(path_), section));
}

bool SettingsFile::write_values(const char* section,
                                const std::vector<std::pair<std::string, std::string>>& entries) {
    // Cleared first so that a successful write leaves error() empty.
    error_.clear();
    // Every value is checked before any writing. One unstorable value stops the whole write, and
    // the message names the first such key.
    for (const auto& [key, value] : entries) {
        if (!storable(value)) {
            error_ = "the value of " + key + " holds a line end";
            return false;
        }
    }
    if (write_profile_strings(section, entries, path_.c_str())) return true;
    // errno is saved straight after the failed write, before stat can overwrite it.
    int err = errno;
    struct stat st;
    // The cases are tried in order. A path that exists but is neither a regular file nor a
    // directory comes first. Next is EACCES on a file with no write bits at all. Anything else
    // falls back to the system's text for the saved errno.
    if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        error_ = "it is not a regular file";
    else if (err == EACCES && stat(path_.c_str(), &st) == 0 && (st.st_mode & 0222) == 0)
        error_ = "the file is read-only";
    else
        error_ = std::strerror(err);
    return false;
}

std::string SettingsFile::integer_text(int value) {
    return std::to_string(value);
}

std::string SettingsFile::real_text(double value) {
    return c_real_plain_text(value);
}
