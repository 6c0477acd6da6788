/*
 * Finds and opens picture files, taking the on-disk letter case when the exact path is missing,
 * and writes the console line for a refused picture. The refusal line is the file's name through
 * console_name, then the reason, so "is cut short (…)" reads as a continuation of the name.
 */
#include "converter/import/picture_file.h"

#include <cerrno>
#include <cinttypes>
#include <string>

#include "common/console.h"
#include "common/file_search.h"
#include "common/path_text.h"
#include "converter/import/console_names.h"

// Map names in 3DS files are usually upper-case 8.3 names while the files on
// disk may be in any case.
RegularFile open_picture_file(const char* path) {
    RegularFile opened = open_regular_file(path);
    // Only a plain "no such file" goes on to the case search; a non-regular file or any other open
    // error is returned unchanged.
    if (opened.file != nullptr || opened.not_regular || errno != ENOENT) return opened;
    std::string resolved = resolve_path_case(path);
    // Searching gave back the same path, which would fail again, so the first result stands, with
    // errno set to ENOENT again for the caller.
    if (resolved == path) {
        errno = ENOENT;
        return opened;
    }
    return open_regular_file(resolved.c_str());
}

size_t read_picture_bytes(FILE* file, void* into, size_t count) {
    return count == 0 ? 0 : std::fread(into, 1, count, file);
}

void say_picture_refused(const char* path, const char* why) {
    const std::string name = path_name_part(path);
    console_name(name.data(), name.size());
    console_print(" %s ", why);
}

// For example, size 100 and needed 150 prints "is cut short (100 of 150 bytes)". Two 20-digit
// counts still fit the 96-byte buffer.
bool picture_file_cut_short(const char* path, uint64_t size, uint64_t needed) {
    if (size >= needed) return false;
    char why[96];
    std::snprintf(why, sizeof why, "is cut short (%" PRIu64 " of %" PRIu64 " bytes)", size, needed);
    say_picture_refused(path, why);
    return true;
}
