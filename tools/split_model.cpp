// Makes a large benchmark model from a real one: every triangle of the 3DS
// file is split into four at its edge midpoints, as many times as asked.
// Usage: split_model <in.3ds> <out.3ds> [times, default 2]
//
// The corpus bunny (69,451 triangles) split twice gives 1,111,216 triangles,
// the size of the big scans the converter's speed is measured on. Only
// geometry is kept (see tools/lib/model_split.h). Generated files are large:
// write them outside the checkout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lib/model_split.h"

namespace {

bool read_whole(const char* path, std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: split_model <in.3ds> <out.3ds> [times]\n"
                    "splits every triangle into four at its edge midpoints, times over (default 2)\n");
        return 0;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: split_model <in.3ds> <out.3ds> [times]\n");
        return 2;
    }
    int times = 2;
    if (argc == 4) {
        char* end = nullptr;
        const long t = std::strtol(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || t < 0 || t > 6) {
            std::fprintf(stderr, "Error: times must be a whole number from 0 to 6: %s\n", argv[3]);
            return 2;
        }
        times = int(t);
    }
    std::vector<uint8_t> file;
    if (!read_whole(argv[1], file)) {
        std::perror((std::string("Error reading ") + argv[1]).c_str());
        return 1;
    }
    std::vector<SplitMesh> meshes;
    std::string reason;
    if (!read_split_meshes(file, meshes, reason)) {
        std::fprintf(stderr, "Error reading %s: %s\n", argv[1], reason.c_str());
        return 1;
    }
    size_t triangles = 0;
    for (SplitMesh& m : meshes) {
        for (int i = 0; i < times; ++i)
            m = split_mesh_in_four(m);
        triangles += m.faces.size();
    }
    if (!write_file_whole(argv[2], write_split_meshes(meshes))) {
        std::perror((std::string("Error writing ") + argv[2]).c_str());
        return 1;
    }
    std::printf("%s: %zu triangles in %zu objects\n", argv[2], triangles, meshes.size());
    return 0;
}
