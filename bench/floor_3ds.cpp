// The floor the converter's process figures are measured against: the least a
// program must do to have a 3DS model in memory. It reads the file in one go,
// walks its chunks, copies every mesh's vertices and faces into two plain
// arrays (face corners made global across meshes) and computes the bounds;
// nothing else. One thread.
//
//   floor_3ds MODEL.3ds   prints the counts and the bounds
//   floor_3ds             does nothing: the empty program for start-up figures
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Arrays {
    float* vertices = nullptr;   // x, y, z per vertex
    uint32_t* faces = nullptr;   // three corners per face, global vertex numbers
    size_t vertex_count = 0;
    size_t face_count = 0;
};

uint16_t u16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Walks the chunks in [at, end). With arrays null it only counts into
// counts; otherwise it copies. mesh_base is the first vertex number of the
// mesh being walked.
void walk(const uint8_t* at, const uint8_t* end, Arrays& counts, Arrays* arrays, size_t& mesh_base) {
    while (end - at >= 6) {
        const uint16_t id = u16(at);
        const uint32_t length = u32(at + 2);
        if (length < 6 || length > size_t(end - at)) return;
        const uint8_t* body = at + 6;
        const uint8_t* next = at + length;
        switch (id) {
        case 0x4D4D: // main
        case 0x3D3D: // editor
            walk(body, next, counts, arrays, mesh_base);
            break;
        case 0x4000: { // object: a name, then its parts
            const void* zero = std::memchr(body, 0, size_t(next - body));
            if (zero) walk(static_cast<const uint8_t*>(zero) + 1, next, counts, arrays, mesh_base);
            break;
        }
        case 0x4100: // triangle mesh
            mesh_base = counts.vertex_count;
            walk(body, next, counts, arrays, mesh_base);
            break;
        case 0x4110: { // vertices
            if (next - body < 2) break;
            size_t n = u16(body);
            if (size_t(next - body - 2) / 12 < n) n = size_t(next - body - 2) / 12;
            if (arrays) std::memcpy(arrays->vertices + 3 * counts.vertex_count, body + 2, n * 12);
            counts.vertex_count += n;
            break;
        }
        case 0x4120: { // faces: three corners and flags each
            if (next - body < 2) break;
            size_t n = u16(body);
            if (size_t(next - body - 2) / 8 < n) n = size_t(next - body - 2) / 8;
            if (arrays) {
                uint32_t* into = arrays->faces + 3 * counts.face_count;
                const uint8_t* from = body + 2;
                for (size_t f = 0; f < n; ++f, from += 8, into += 3) {
                    into[0] = uint32_t(mesh_base + u16(from));
                    into[1] = uint32_t(mesh_base + u16(from + 2));
                    into[2] = uint32_t(mesh_base + u16(from + 4));
                }
            }
            counts.face_count += n;
            break;
        }
        default:
            break;
        }
        at = next;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    const int fd = open(argv[1], O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        std::fprintf(stderr, "floor_3ds: cannot open %s\n", argv[1]);
        return 1;
    }
    const size_t size = size_t(info.st_size);
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    size_t got = 0;
    while (bytes && got < size) {
        const ssize_t n = read(fd, bytes + got, size - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (!bytes || got != size) {
        std::fprintf(stderr, "floor_3ds: cannot read %s\n", argv[1]);
        return 1;
    }

    // Count first, then copy into arrays of the exact size.
    Arrays counts;
    size_t mesh_base = 0;
    walk(bytes, bytes + size, counts, nullptr, mesh_base);
    Arrays arrays;
    arrays.vertices = static_cast<float*>(std::malloc(counts.vertex_count * 12 + 1));
    arrays.faces = static_cast<uint32_t*>(std::malloc(counts.face_count * 12 + 1));
    if (!arrays.vertices || !arrays.faces) return 1;
    Arrays copied;
    mesh_base = 0;
    walk(bytes, bytes + size, copied, &arrays, mesh_base);

    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (size_t v = 0; v < copied.vertex_count; ++v) {
        for (int axis = 0; axis < 3; ++axis) {
            const float value = arrays.vertices[3 * v + axis];
            if (v == 0 || value < low[axis]) low[axis] = value;
            if (v == 0 || value > high[axis]) high[axis] = value;
        }
    }
    std::printf("%zu vertices, %zu faces, bounds %g %g %g .. %g %g %g\n", copied.vertex_count,
                copied.face_count, low[0], low[1], low[2], high[0], high[1], high[2]);
    std::free(arrays.vertices);
    std::free(arrays.faces);
    std::free(bytes);
    return 0;
}
