#include "converter/import/picture_file.h"

#include "common/file_search.h"

// Map names in 3DS files are usually upper-case 8.3 names while the files on
// disk may be in any case.
FILE* open_picture_file(const char* path) {
    return open_file_any_case(path, "rb");
}

size_t read_picture_bytes(FILE* file, void* into, size_t count) {
    return count == 0 ? 0 : std::fread(into, 1, count, file);
}
