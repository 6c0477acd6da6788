// The HVA file beside every VXL file: a still model, one frame, one section,
// identity placement. docs/vxl-hva.md describes the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/voxel/vxl_writer.h"

constexpr size_t kHvaHeaderSize = 24;
constexpr size_t kHvaSectionNameSize = 16;
constexpr size_t kHvaTransformFloats = 12;

// Lays out the file for the given counts: the 16-byte file name field (zeros),
// frame count, section count, "section%d" names, then the identity transform
// for every frame and section (frame outer, section inner).
void build_hva_file(ByteSink& sink, uint32_t section_count, uint32_t frame_count);

// Builds the file and writes it safely; prints "\nhva file written. " on success.
bool write_hva_file(const char* path, uint32_t section_count, uint32_t frame_count);
