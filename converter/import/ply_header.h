// The check a PLY file's header passes before assimp reads the file.
// assimp's PLY reader searches without end for a header that never ends, and
// reserves whatever element counts the header states. A PLY header is lines
// of a few keywords ("ply", then format, comment, obj_info, element,
// property) up to "end_header", with a format line and at least one element,
// and its elements must fit the bytes after it (each value takes at least its
// size in a binary file, two characters in a text file).
#pragma once

#include <cstddef>
#include <cstdint>

// nullptr when the header passes, else the fault ("header without
// end_header", "more elements than the file holds", ...).
const char* ply_header_fault(const uint8_t* data, size_t size);
