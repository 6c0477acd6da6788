/*
 * Turns the command line's file list into a ViewScene ready to draw. files_to_show adds turret and
 * barrel files found beside each body, and load_view_part reads each VXL with the HVA named from
 * it. read_view_part parses the pair and checks it through check_part. The normals tables and the
 * palette are read only after every part has loaded, and the first failure stops the whole load
 * with its exit code and a message naming the file.
 */
#include "vxlview/view_scene.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/file_search.h"
#include "common/path_text.h"
#include "converter/voxel/vxl_writer.h"

namespace {

// Bounds and matrix numbers beyond this are damage, not a unit: a game unit
// spans a few hundred voxel units at most, and larger numbers would only ask
// for pictures no memory holds.
constexpr double kLargestCoordinate = 10000.0;

// NaN and infinities fail isfinite; any other value passes only within plus or minus 10000, so a
// bound of 10000.5 is refused.
bool sane(float v) {
    return std::isfinite(v) && std::fabs(v) <= kLargestCoordinate;
}

bool file_exists(const std::string& path) {
    struct stat st;
    // Only regular files count, so a folder that has a derived name is not taken for a part or an
    // HVA.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads a whole file. kExitMissing when it does not exist, kExitDamaged when it
// cannot be read.
int read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& message) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        message = path + ": " + std::strerror(errno);
        // Only a path that does not exist, or that runs through something that is not a folder,
        // counts as missing; permission and other stat errors count as damage.
        return errno == ENOENT || errno == ENOTDIR ? kExitMissing : kExitDamaged;
    }
    if (S_ISDIR(st.st_mode)) {
        message = path + ": is a folder, not a file";
        return kExitMissing;
    }
    std::string error;
    if (!read_file_bytes(path.c_str(), bytes, error)) {
        message = error;
        return kExitDamaged;
    }
    return kExitOk;
}

// A derived file name as it exists on disk whatever its letter case (game
// files are often upper case), or "" when there is none.
std::string existing_variant(const std::string& path) {
    // The exact name is tried first, so resolve_path_case runs only when that name is absent.
    if (file_exists(path)) return path;
    const std::string resolved = resolve_path_case(path);
    return file_exists(resolved) ? resolved : std::string();
}

std::string derived_name(const std::string& path, int section, const char* kind) {
    std::vector<char> out(path.size() + 16);
    // A false return from section_file_name gives an empty name.
    if (!section_file_name(path.c_str(), section, kind, out.data(), out.size())) return "";
    return out.data();
}

bool ends_with_nocase(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        // Only the text side is lowered, so every tail passed in must be written in lower case.
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i]) return false;
    }
    return true;
}

// The checks that make a read file drawable, beyond the reader's own.
bool check_part(const ViewPart& part, std::string& what, bool& hva_fault) {
    hva_fault = false;
    // The VXL checks run first while hva_fault is still false, so their messages name the VXL
    // file.
    if (part.vxl.sections.empty()) {
        what = "holds no sections";
        return false;
    }
    for (size_t i = 0; i < part.vxl.sections.size(); ++i) {
        const VxlSection& s = part.vxl.sections[i];
        bool ok = sane(s.scale);
        for (int k = 0; k < 3; ++k)
            ok = ok && sane(s.min_bounds[k]) && sane(s.max_bounds[k]);
        if (!ok) {
            what = "section " + std::to_string(i) + " has bounds or scale out of range";
            return false;
        }
    }
    // With no HVA path and no frames there is nothing more to check; an HVA given only as bytes
    // has the path "-" and is checked.
    if (part.hva_path.empty() && part.hva.frame_count == 0) return true;
    hva_fault = true;
    if (part.hva.frame_count == 0) {
        what = "holds no frames";
        return false;
    }
    if (part.hva.section_count != part.vxl.sections.size()) {
        what = "holds " + std::to_string(part.hva.section_count) + " sections but the VXL file has " +
               std::to_string(part.vxl.sections.size());
        return false;
    }
    for (size_t i = 0; i < part.hva.transforms.size(); ++i) {
        // By this point section_count equals the VXL's section count, which cannot be zero. With 2
        // sections, number 30 lies in matrix 2, which is frame 1.
        if (!sane(part.hva.transforms[i])) {
            what = "frame " + std::to_string(i / 12 / part.hva.section_count) +
                   " has a matrix number out of range";
            return false;
        }
    }
    return true;
}

} // namespace

const float* part_frame_matrix(const ViewPart& part, uint32_t frame, uint32_t section) {
    // Frames wrap around: a part with 4 frames shows its frame 2 when asked for frame 6. Matrices
    // are stored frame outer, 12 numbers each.
    if (part.hva.frame_count == 0 || section >= part.hva.section_count) return nullptr;
    const uint32_t f = frame % part.hva.frame_count;
    return part.hva.transforms.data() + (size_t{f} * part.hva.section_count + section) * 12;
}

PartRole role_from_name(const std::string& path) {
    // The turret test runs first; a name that matches neither tail is a body.
    if (ends_with_nocase(path, "tur.vxl")) return PartRole::Turret;
    if (ends_with_nocase(path, "barl.vxl")) return PartRole::Barrel;
    return PartRole::Body;
}

int read_view_part(const std::vector<uint8_t>& vxl_bytes, const std::vector<uint8_t>* hva_bytes,
                   ViewPart& part, std::string& message) {
    std::string error;
    const std::string vxl_name = part.vxl_path.empty() ? "VXL file" : part.vxl_path;
    if (!read_vxl(vxl_bytes.data(), vxl_bytes.size(), part.vxl, error)) {
        message = vxl_name + ": damaged VXL file: " + error;
        return kExitDamaged;
    }
    // Reset so that an HVA from an earlier read into the same part is not kept when none is given
    // now.
    part.hva = HvaFile{};
    const std::string hva_name = part.hva_path.empty() ? "HVA file" : part.hva_path;
    if (hva_bytes != nullptr && !read_hva(hva_bytes->data(), hva_bytes->size(), part.hva, error)) {
        message = hva_name + ": damaged HVA file: " + error;
        return kExitDamaged;
    }
    // An HVA given only as bytes gets the path "-", which makes check_part run its HVA checks.
    if (hva_bytes != nullptr && part.hva_path.empty()) part.hva_path = "-";
    std::string what;
    bool hva_fault = false;
    if (!check_part(part, what, hva_fault)) {
        message =
            hva_fault ? hva_name + ": damaged HVA file: " + what : vxl_name + ": damaged VXL file: " + what;
        return kExitDamaged;
    }
    return kExitOk;
}

int load_view_part(const std::string& vxl_path, PartRole role, ViewPart& part, std::string& message) {
    // Starting from an empty part means nothing from a previous load is kept if a read fails
    // partway.
    part = ViewPart{};
    part.vxl_path = vxl_path;
    part.role = role;
    std::vector<uint8_t> vxl_bytes, hva_bytes;
    if (int code = read_whole_file(vxl_path, vxl_bytes, message)) return code;
    // The HVA name is derived as section 0 of kind hva; when no case variant of it exists, the
    // part simply has no HVA.
    part.hva_path = existing_variant(derived_name(vxl_path, 0, "hva"));
    if (!part.hva_path.empty()) {
        if (int code = read_whole_file(part.hva_path, hva_bytes, message)) return code;
    }
    return read_view_part(vxl_bytes, part.hva_path.empty() ? nullptr : &hva_bytes, part, message);
}

std::vector<std::pair<std::string, PartRole>> files_to_show(const std::vector<std::string>& files,
                                                            bool no_parts) {
    std::vector<std::pair<std::string, PartRole>> out;
    // A derived file counts as listed when it is already in the output or anywhere on the command
    // line. A turret given later on the command line therefore keeps its own entry and the role
    // its name gives it.
    auto listed = [&](const std::string& p) {
        return std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.first == p; }) ||
               std::find(files.begin(), files.end(), p) != files.end();
    };
    for (const std::string& f : files) {
        // A file named twice on the command line is shown once.
        if (std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.first == f; })) continue;
        const PartRole role = role_from_name(f);
        out.emplace_back(f, role);
        if (no_parts || role != PartRole::Body) continue;
        // Section 1 is the turret and section 2 the barrel. Only body files get them, and only
        // when the files exist.
        for (int section = 1; section <= 2; ++section) {
            const std::string p = existing_variant(derived_name(f, section, "vxl"));
            if (!p.empty() && !listed(p)) {
                out.emplace_back(p, section == 1 ? PartRole::Turret : PartRole::Barrel);
            }
        }
    }
    return out;
}

int load_normals_tables(const std::string& data_dir, NormalsTables& tables, std::string& message) {
    for (int k = 0; k < 2; ++k) {
        // The ts table is read before the ra2 one; if either cannot be opened, loading stops with
        // kExitMissing.
        const uint8_t id = k == 0 ? kNormalsPaletteTs : kNormalsPaletteRa2;
        const std::string path = data_dir + normals_file_name(id);
        FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr) {
            message = path + ": " + std::strerror(errno) + " (the games' normals table, beside the program or in its installed data folder)";
            return kExitMissing;
        }
        NormalsTable& table = k == 0 ? tables.ts : tables.ra2;
        // Reset first so that each table starts from its defaults before its numbers are read.
        table = NormalsTable{};
        read_normals_numbers(f, table);
        std::fclose(f);
    }
    return kExitOk;
}

int load_palette_file(const std::string& path, std::array<uint8_t, 768>& palette, std::string& message) {
    std::vector<uint8_t> bytes;
    if (int code = read_whole_file(path, bytes, message)) return code;
    if (bytes.size() != 768) {
        message = path + ": damaged palette: " + std::to_string(bytes.size()) + " bytes, not 768";
        return kExitDamaged;
    }
    // When every byte is at most 63 the file is taken as 6-bit, so an 8-bit palette that happens
    // to stay that dark is scaled too.
    const bool six_bit = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b <= 63; });
    for (int i = 0; i < 768; ++i) {
        // Copying the top bits into the bottom spreads 0..63 over 0..255: 63 gives 252 | 3 = 255,
        // 32 gives 128 | 2 = 130, and 0 stays 0.
        palette[i] = six_bit ? static_cast<uint8_t>((bytes[i] << 2) | (bytes[i] >> 4)) : bytes[i];
    }
    return kExitOk;
}

void choose_palette(ViewScene& scene, const std::string& data_dir) {
    for (const ViewPart& part : scene.parts) {
        // Only the first body part is looked at: a blank palette there breaks out instead of
        // trying later bodies.
        if (part.role != PartRole::Body) continue;
        const uint8_t* p = part.vxl.palette;
        if (std::any_of(p, p + 768, [&](uint8_t b) { return b != p[0]; })) {
            std::copy(p, p + 768, scene.palette.begin());
            scene.palette_source = part.vxl_path;
            return;
        }
        break;
    }
    std::string message;
    if (load_palette_file(data_dir + "palette.pal", scene.palette, message) == kExitOk) {
        scene.palette_source = data_dir + "palette.pal";
    } else if (!scene.parts.empty()) {
        std::copy(scene.parts[0].vxl.palette, scene.parts[0].vxl.palette + 768, scene.palette.begin());
        scene.palette_source = scene.parts[0].vxl_path;
    }
}

int load_view_scene(const std::vector<std::string>& files, bool no_parts, const std::string& palette_path,
                    const std::string& data_dir, ViewScene& scene, std::string& message) {
    // The scene starts from its defaults, so frame_count begins at 1 and a scene whose parts have
    // no HVA still has one frame.
    scene = ViewScene{};
    for (const auto& [path, role] : files_to_show(files, no_parts)) {
        ViewPart part;
        // The first part that fails ends the load; parts read before it stay in scene.
        if (int code = load_view_part(path, role, part, message)) return code;
        scene.frame_count = std::max(scene.frame_count, part.hva.frame_count);
        scene.parts.push_back(std::move(part));
    }
    // The normals tables load only after every part, so a missing part is reported before a
    // missing table.
    if (int code = load_normals_tables(data_dir, scene.normals, message)) return code;
    if (!palette_path.empty()) {
        // An explicit palette that fails to load is an error; the code does not fall back to
        // choose_palette.
        if (int code = load_palette_file(palette_path, scene.palette, message)) return code;
        scene.palette_source = palette_path;
    } else {
        choose_palette(scene, data_dir);
    }
    return kExitOk;
}
