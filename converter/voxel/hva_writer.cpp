/*
 * Builds an HVA file in memory and writes it to disk. build_hva_file appends the empty name field,
 * the two counts, one zero-padded name per section and an identity transform for each frame and
 * section to a ByteSink. write_hva_file wraps that with sink setup, the file write and the sink's
 * release.
 */
#include "converter/voxel/hva_writer.h"

#include <cstdio>
#include <cstring>

#include "common/console.h"

void build_hva_file(ByteSink& sink, uint32_t section_count, uint32_t frame_count) {
    const char file_name[16] = {};
    sink_bytes(sink, file_name, sizeof file_name);
    sink_u32(sink, frame_count);
    sink_u32(sink, section_count);
    for (uint32_t s = 0; s < section_count; ++s) {
        char text[32];
        std::snprintf(text, sizeof text, "section%u", s);
        char name[kHvaSectionNameSize] = {};
        std::strncpy(name, text, sizeof name - 1); // zero-terminated, zero-padded
        sink_bytes(sink, name, sizeof name);
    }
    // Three rows of four floats: the identity rotation with a zero last column.
    static const float kIdentity[kHvaTransformFloats] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (uint32_t f = 0; f < frame_count; ++f) {
        for (uint32_t s = 0; s < section_count; ++s) {
            for (float v : kIdentity) {
                sink_f32(sink, v);
            }
        }
    }
}

bool write_hva_file(const char* path, uint32_t section_count, uint32_t frame_count) {
    ByteSink sink;
    sink_init(sink);
    build_hva_file(sink, section_count, frame_count);
    const bool ok = write_file_replacing(path, sink);
    // The sink is released whether or not the write succeeded.
    sink_free(sink);
    if (ok) {
        console_print("\nhva file written. ");
    }
    return ok;
}
