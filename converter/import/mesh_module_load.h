// Finding the mesh-format module's entry (mesh_module.h): loaded with dlopen
// the first time a glTF, OBJ, FBX, Collada, PLY or STL model is opened.
#pragma once

#include <string>

#include "converter/import/mesh_module.h"

// The module's file name.
constexpr const char kMeshModuleName[] = "libbrickcast_meshes.so";

// Programs that link the reader's code themselves (tests, fuzz targets) hand
// its entry here; the module is then never opened.
void use_linked_mesh_reader(MeshReadEntry entry);

// The entry: the linked one, else the module's, looked for beside the
// program first, then in ../lib/brickcast/ (where an installed program's
// modules go). nullptr when it cannot be loaded, with the loader's reason in
// *why. The outcome of the first attempt is kept for the run.
MeshReadEntry mesh_reader_entry(std::string* why);
