// Checks a glTF, OBJ, FBX, Collada, PLY or STL file passes before assimp
// reads it: assimp reserves and clears whatever counts a file states, so a
// damaged file of a few kilobytes could make it take gigabytes. A count is
// refused when the file's bytes cannot hold that many of its records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/import/reader_mesh_formats.h"

// nullptr when the file may go to assimp, else the reason it may not.
const char* mesh_file_fault(const uint8_t* data, size_t size, MeshFormat format);
