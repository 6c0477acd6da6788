// Finding files the way Windows programs expect on a case-sensitive file
// system: 3DS files name their map pictures in 8.3 upper case, while the
// pictures on disk are often lower case.
#pragma once

#include <cstdio>
#include <string>

// Case-insensitive match of a file name against a pattern whose `*` stands
// for any run of characters and `?` for any one character.
bool file_name_matches(const std::string& pattern, const std::string& name);

// The first regular file, in byte order of the names, whose name matches the
// last component of pattern (a path; either separator). The directory part
// is not a pattern; it is located case-insensitively. On success found_name
// receives the file name alone, without its directory.
bool find_first_file(const char* pattern, std::string* found_name);

// The path of an existing file or directory whose components equal those of
// path apart from letter case; path itself when it exists or when nothing
// matches. Where several entries match, the first in byte order is taken.
// Either separator divides components; the path returned uses '/'.
std::string resolve_path_case(const std::string& path);

// fopen, retried with the case-resolved path when the exact name does not exist.
FILE* open_file_any_case(const char* path, const char* mode);
