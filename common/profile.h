// Windows-style profile (INI) files: reading one key the way the converter's
// viewer reads `resolution` and `skybox`, and writing keys the way the front
// end saves its settings.
//
// Reading rules: section and key names match case-insensitively, blanks
// around names and values are ignored, the first matching section line and
// the first matching key line win. Lines may end in CR LF or LF.
//
// Writing rules: an existing key's line is rewritten in place, a new key is
// put after the last non-blank line of its section, a missing section is
// added at the end of the file, and a missing file is created. Lines that are
// written end in CR LF; every other line is kept byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The value of key in section of the profile text, or default_text when the
// section or key is absent. Blanks around the value, and trailing blanks of
// the default, are removed.
std::string profile_value(std::string_view contents, std::string_view section, std::string_view key,
                          std::string_view default_text);

// Reads the file at path (a missing file counts as empty) and copies the
// value, or default_text, into buffer, cut to size - 1 characters and
// terminated. Returns the number of characters copied, without the zero.
// A size of 0 copies nothing.
size_t get_profile_string(const char* section, const char* key, const char* default_text, char* buffer,
                          size_t size, const char* path);

// The profile text with key set to value in section.
std::string profile_with_value(std::string_view contents, std::string_view section, std::string_view key,
                               std::string_view value);

// Sets key to value in the file at path. The new contents go to a temporary
// file beside it that then replaces the file, so a failure leaves the old
// file untouched. Returns false (with errno set) when the file cannot be
// read or written.
bool write_profile_string(const char* section, const char* key, const char* value, const char* path);
