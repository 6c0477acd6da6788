// The converter's entry and the order of its work. Everything the converter
// does is driven by the settings file; the command line is ignored.
//
// Exit codes: 111 after the conversion step when the viewer is off (also
// when nothing was converted), 0 after the viewer, 1 on exhausted memory.
#pragma once

#include <cstdint>

#include "converter/import/model.h"

constexpr int kExitAfterConversion = 111;
constexpr int kExitOutOfMemory = 1;

constexpr uint32_t kModelCount = 1;
constexpr int kBuiltinMaterialCount = 4; // the default material, then the viewer's three

// Process-wide state, created by run_converter and kept until the process ends.
extern Model* models;               // kModelCount models
extern Material* builtin_materials; // kBuiltinMaterialCount materials
extern bool load_result;            // the model was read
extern Vertex* scratch_vertices_p;  // one mesh's projected vertices, for the voxel compiler

// Runs the whole conversion and ends the process; never returns.
[[noreturn]] void run_converter();

// The built-in default material given to triangles the file leaves without one.
void fill_default_material(Material* material);

// Links every triangle of the model whose material link is empty to material.
void give_default_material(Model* model, Material* material);

// Largest vertex_count over the model's meshes; 0 when there are none.
uint32_t largest_mesh_vertex_count(const Model* model);
