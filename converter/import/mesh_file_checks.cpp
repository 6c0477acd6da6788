#include "converter/import/mesh_file_checks.h"

#include <cstring>

#include "converter/import/ply_header.h"

namespace {

bool index_character(uint8_t c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// assimp's Collada reader reads a primitive's index list (<p>) number after
// number until the text ends; at anything it cannot take as a number or a
// blank it stops moving and adds index 0 without end, until memory runs out.
// So every <p> must hold only digits, signs and blanks.
const char* collada_fault(const uint8_t* data, size_t size) {
    const uint8_t* end = data + size;
    for (const uint8_t* at = data;
         (at = static_cast<const uint8_t*>(std::memchr(at, '<', size_t(end - at))));) {
        ++at;
        // "<p>" or "<p " (attributes), not "<param", "<polylist"...
        if (end - at < 2 || at[0] != 'p' ||
            !(at[1] == '>' || at[1] == ' ' || at[1] == '\t' || at[1] == '\r' || at[1] == '\n' ||
              at[1] == '/'))
            continue;
        const uint8_t* close = static_cast<const uint8_t*>(std::memchr(at, '>', size_t(end - at)));
        if (close == nullptr) break;
        if (close[-1] == '/') continue; // <p/>: empty
        for (at = close + 1; at < end && *at != '<'; ++at)
            if (!index_character(*at)) return "an index list (<p>) holds something other than numbers";
    }
    return nullptr;
}

} // namespace

const char* mesh_file_fault(const uint8_t* data, size_t size, MeshFormat format) {
    switch (format) {
    case MeshFormat::ply:
        return ply_header_fault(data, size);
    case MeshFormat::collada:
        return collada_fault(data, size);
    default:
        break;
    }
    return nullptr;
}
