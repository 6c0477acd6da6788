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
//
// Files: a file that may not be written (no write permission for this user,
// or none for anybody, which counts for root too) is left as it is and the
// write fails with EACCES. Otherwise the new contents go to a temporary file
// beside it that then replaces it, or, where a replacement could not be made
// or would change the file (its folder may not be written, another user owns
// it, it has several links or is reached through a symbolic link), are
// written over the old contents after the room they need is taken. Either
// way a failure leaves the old contents.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Every key=value line of the first section of that name, in file order
// (a key may appear twice); empty when there is no such section. Reading many
// keys from one reading of the file.
std::vector<std::pair<std::string, std::string>> profile_section_entries(std::string_view contents,
                                                                         std::string_view section);

// The profile text with every (key, value) of entries set in section, as
// profile_with_value applied to each in turn would give, in one pass.
std::string profile_with_values(std::string_view contents, std::string_view section,
                                const std::vector<std::pair<std::string, std::string>>& entries);

// Writes contents to the file at path as described above; old_contents is
// what the file holds now (put back should a write over it fail). False,
// with errno set, when it cannot: EACCES for a file that may not be written,
// EINVAL or EISDIR for a path that is no regular file.
bool write_profile_file(const char* path, const std::string& contents, const std::string& old_contents);

// Sets every key of entries in section of the file at path: one reading and
// one writing of the file. False (with errno set) when the file cannot be
// read or written; the old file is then as it was.
bool write_profile_strings(const char* section,
                           const std::vector<std::pair<std::string, std::string>>& entries, const char* path);
// The same for one key.
bool write_profile_string(const char* section, const char* key, const char* value, const char* path);
