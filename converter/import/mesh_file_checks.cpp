#include "converter/import/mesh_file_checks.h"

#include "converter/import/ply_header.h"

const char* mesh_file_fault(const uint8_t* data, size_t size, MeshFormat format) {
    switch (format) {
    case MeshFormat::ply:
        return ply_header_fault(data, size);
    default:
        break;
    }
    return nullptr;
}
