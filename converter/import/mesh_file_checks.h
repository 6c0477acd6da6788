// Checks a glTF, OBJ, FBX, Collada, PLY or STL file passes before assimp
// reads it, against faults on which a damaged file of a few kilobytes makes
// assimp take gigabytes or search without end: a PLY header that never ends
// or states more elements than the file holds (ply_header.h), a Collada index
// list holding anything but numbers. What no check foresees is bounded while
// assimp reads (the memory bound of the isolated read, reader_mesh_formats.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/import/reader_mesh_formats.h"

// nullptr when the file may go to assimp, else the reason it may not.
const char* mesh_file_fault(const uint8_t* data, size_t size, MeshFormat format);
