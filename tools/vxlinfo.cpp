// vxlinfo: prints what a VXL or HVA file holds (header, sections, tailers,
// bounds, voxel counts), as text or as JSON for machines. Damaged files are
// reported with what is wrong, never read past their end.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "converter/voxel/vxl_reader.h"

namespace {

const char kUsage[] = "usage: vxlinfo [--json] <file.vxl|file.hva>...\n"
                      "Prints the header, each section's header and tailer, its bounds and voxel\n"
                      "count of a VXL file, or the frames, sections and transforms of an HVA file.\n"
                      "The kind is taken from the file's contents.\n"
                      "  --json   one JSON object per file, one per line\n"
                      "  --help   this text\n"
                      "Exit codes: 0 all files read, 1 a file could not be read or is damaged,\n"
                      "2 bad command line.\n";

std::string json_text(const char* s) {
    std::string out = "\"";
    // Read as unsigned char so bytes above 0x7F compare as 128 to 255, not as negative values.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20 || *p >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", *p);
            out += buf;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

// JSON has no NaN or infinity: a damaged or foreign file's non-finite float
// is written as null there, and as nan/inf in the text form.
std::string number(float v, bool json) {
    if (json && !std::isfinite(v)) {
        return "null";
    }
    char buf[32];
    // Nine significant digits are enough to give back the exact float: 0.1f prints as 0.100000001.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

// Joins n values with ", ": [1, 2, 3] in JSON, (1, 2, 3) in the text form.
std::string floats(const float* v, int n, bool json) {
    std::string out = json ? "[" : "(";
    for (int i = 0; i < n; ++i) {
        out += (i > 0 ? ", " : "") + number(v[i], json);
    }
    return out + (json ? "]" : ")");
}

const char* normals_name(uint8_t mode) {
    // Mode 4 is named RA2 and any other value TS.
    return mode == 4 ? "RA2" : "TS";
}

// The JSON form is one object on one line; the text form is the header and then an indented block
// per section.
void print_vxl(const char* path, const VxlFile& f, bool json) {
    if (json) {
        std::printf("{\"file\": %s, \"kind\": \"vxl\", \"type\": %s, \"palette_count\": %u, "
                    "\"section_header_count\": %u, \"section_tailer_count\": %u, "
                    "\"body_size\": %u, \"remap_start\": %u, \"remap_end\": %u, \"sections\": [",
                    json_text(path).c_str(), json_text(f.file_type).c_str(), f.palette_count,
                    f.section_header_count, f.section_tailer_count, f.body_size, f.remap_start, f.remap_end);
        for (size_t i = 0; i < f.sections.size(); ++i) {
            const VxlSection& s = f.sections[i];
            std::printf("%s{\"name\": %s, \"number\": %u, \"header_constants\": [%u, %u], "
                        "\"span_start_offset\": %u, \"span_end_offset\": %u, "
                        "\"span_data_offset\": %u, \"scale\": %s, \"transform\": [%s, %s, %s], "
                        "\"min_bounds\": %s, \"max_bounds\": %s, \"size\": [%u, %u, %u], "
                        "\"normals_mode\": %u, \"voxels\": %zu}",
                        i > 0 ? ", " : "", json_text(s.name).c_str(), s.number, s.header_one, s.header_zero,
                        s.span_start_offset, s.span_end_offset, s.span_data_offset,
                        number(s.scale, true).c_str(), floats(s.transform[0], 4, true).c_str(),
                        floats(s.transform[1], 4, true).c_str(), floats(s.transform[2], 4, true).c_str(),
                        floats(s.min_bounds, 3, true).c_str(), floats(s.max_bounds, 3, true).c_str(),
                        s.size_x, s.size_y, s.size_z, s.normals_mode, s.voxels.size());
        }
        std::printf("]}\n");
        return;
    }
    std::printf("%s: VXL file\n", path);
    std::printf("  type: %s\n", f.file_type);
    std::printf("  palettes %u, section headers %u, section tailers %u, body %u bytes\n", f.palette_count,
                f.section_header_count, f.section_tailer_count, f.body_size);
    std::printf("  remap range: %u..%u\n", f.remap_start, f.remap_end);
    for (size_t i = 0; i < f.sections.size(); ++i) {
        const VxlSection& s = f.sections[i];
        std::printf("  section %zu: %s, number %u, constants %u %u\n", i, s.name, s.number, s.header_one,
                    s.header_zero);
        std::printf("    span start table at %u, end table at %u, data at %u\n", s.span_start_offset,
                    s.span_end_offset, s.span_data_offset);
        std::printf("    scale %.9g\n", static_cast<double>(s.scale));
        for (int r = 0; r < 3; ++r) {
            std::printf("    transform row %d %s\n", r, floats(s.transform[r], 4, false).c_str());
        }
        std::printf("    bounds min %s max %s\n", floats(s.min_bounds, 3, false).c_str(),
                    floats(s.max_bounds, 3, false).c_str());
        std::printf("    size %u x %u x %u\n", s.size_x, s.size_y, s.size_z);
        std::printf("    normals mode %u (%s)\n", s.normals_mode, normals_name(s.normals_mode));
        std::printf("    voxels %zu\n", s.voxels.size());
    }
}

void print_hva(const char* path, const HvaFile& f, bool json) {
    if (json) {
        std::printf("{\"file\": %s, \"kind\": \"hva\", \"frame_count\": %u, \"section_count\": %u, "
                    "\"sections\": [",
                    json_text(path).c_str(), f.frame_count, f.section_count);
        for (size_t i = 0; i < f.section_names.size(); ++i) {
            std::printf("%s%s", i > 0 ? ", " : "", json_text(f.section_names[i].c_str()).c_str());
        }
        std::printf("], \"transforms\": [");
        // Each group of 12 floats is one transform, written as a flat array.
        for (size_t t = 0; t * 12 < f.transforms.size(); ++t) {
            std::printf("%s%s", t > 0 ? ", " : "", floats(&f.transforms[t * 12], 12, true).c_str());
        }
        std::printf("]}\n");
        return;
    }
    std::printf("%s: HVA file\n", path);
    std::printf("  frames %u, sections %u\n", f.frame_count, f.section_count);
    for (size_t i = 0; i < f.section_names.size(); ++i) {
        std::printf("  section %zu: %s\n", i, f.section_names[i].c_str());
    }
    for (uint32_t fr = 0; fr < f.frame_count; ++fr) {
        for (uint32_t s = 0; s < f.section_count; ++s) {
            // Transforms are stored frame by frame, each frame holding one per section: frame 2,
            // section 1 of 3 sections starts at (2 * 3 + 1) * 12 = 84, printed as three rows of 4.
            const float* m = &f.transforms[(size_t(fr) * f.section_count + s) * 12];
            std::printf("  frame %u section %u transform %s %s %s\n", fr, s, floats(m, 4, false).c_str(),
                        floats(m + 4, 4, false).c_str(), floats(m + 8, 4, false).c_str());
        }
    }
}

bool show(const char* path, bool json) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file_bytes(path, bytes, error)) {
        std::fprintf(stderr, "Error reading %s\n", error.c_str());
        return false;
    }
    // Sixteen bytes are compared, the literal's terminating zero included, so the 15 letters must
    // be followed by a zero byte.
    const bool is_vxl = bytes.size() >= 16 && std::memcmp(bytes.data(), "Voxel Animation", 16) == 0;
    if (is_vxl) {
        VxlFile file;
        if (!read_vxl(bytes.data(), bytes.size(), file, error)) {
            std::fprintf(stderr, "Error reading VXL file: %s: %s\n", path, error.c_str());
            return false;
        }
        print_vxl(path, file, json);
        return true;
    }
    // Anything not marked as VXL is tried as HVA, and on failure the message covers both kinds.
    HvaFile file;
    if (!read_hva(bytes.data(), bytes.size(), file, error)) {
        std::fprintf(stderr,
                     "Error reading %s: not a VXL file (no \"Voxel Animation\" type text) and "
                     "not an HVA file (%s)\n",
                     path, error.c_str());
        return false;
    }
    print_hva(path, file, json);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "Error: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    bool ok = true;
    for (const char* p : paths) {
        // show is called before the && so every file is shown even after one fails.
        ok = show(p, json) && ok;
    }
    // Exits 1 if any one file failed, though the others were still printed.
    return ok ? 0 : 1;
}
