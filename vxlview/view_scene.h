// The unit on show: its VXL files with their HVA files, which of them is the
// body, the turret and the barrel, the palette and the normals tables.
// Loading never trusts a file: a missing one and a damaged one come back as
// an exit code (kExitMissing, kExitDamaged) and a message naming the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/voxel/vxl_reader.h"
#include "vxlview/shading.h"

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitMissing = 2;
constexpr int kExitDamaged = 3;

// What a file is to the unit. Turret and barrel turn together, independently
// of the body's facing.
enum class PartRole { Body, Turret, Barrel };
constexpr int kRoleCount = 3;

struct ViewPart {
    std::string vxl_path;
    std::string hva_path; // empty when the VXL has no HVA beside it
    PartRole role = PartRole::Body;
    VxlFile vxl;
    HvaFile hva; // frame_count 0 when there is no HVA file
};

struct ViewScene {
    std::vector<ViewPart> parts;
    std::array<uint8_t, 768> palette{}; // before the remap colours go in
    std::string palette_source;         // where the palette came from, for the messages
    NormalsTables normals;
    uint32_t frame_count = 1; // the most frames any part's HVA has
};

// The 12 matrix numbers of section `section` in frame `frame` (taken modulo
// the part's own frame count), or null when the part has no HVA.
const float* part_frame_matrix(const ViewPart& part, uint32_t frame, uint32_t section);

// Role by name: a file name ending in "tur.vxl" is a turret, "barl.vxl" a
// barrel (any letter case), everything else a body.
PartRole role_from_name(const std::string& path);

// Reads one VXL and its HVA (named from it as the converter names it; a
// missing HVA is no fault). Checks that they fit together: the VXL has at
// least one section, the HVA (when there) at least one frame, as many
// sections as the VXL, and finite numbers of sane size in bounds and
// matrices. Returns kExitOk, kExitMissing or kExitDamaged with a message.
int load_view_part(const std::string& vxl_path, PartRole role, ViewPart& part, std::string& message);
// The same for bytes already in memory (tests, fuzzing); hva may be null.
int read_view_part(const std::vector<uint8_t>& vxl_bytes, const std::vector<uint8_t>* hva_bytes,
                   ViewPart& part, std::string& message);

// The files to show for the command line's list: each file, and for each
// body file (unless no_parts) its turret and barrel files named from it as
// the converter names them, when they exist and are not listed already.
std::vector<std::pair<std::string, PartRole>> files_to_show(const std::vector<std::string>& files,
                                                            bool no_parts);

// Reads the normals tables "ts_normals.txt" and "ra2_normals.txt" from
// `data_dir` (with its trailing separator). kExitMissing when one is absent.
int load_normals_tables(const std::string& data_dir, NormalsTables& tables, std::string& message);

// A palette file: 768 bytes of (r, g, b). When no byte is above 63 it holds
// the games' 6-bit components and is scaled as (c << 2) | (c >> 4).
int load_palette_file(const std::string& path, std::array<uint8_t, 768>& palette, std::string& message);

// The palette voxels are drawn with when none is given: the first body's own,
// unless it is blank (every byte alike, as many tools leave it), then
// "palette.pal" from data_dir, the game's unit palette beside the converter.
void choose_palette(ViewScene& scene, const std::string& data_dir);

// Everything together: files, their parts, normals tables and palette
// (palette_path empty: choose_palette).
int load_view_scene(const std::vector<std::string>& files, bool no_parts, const std::string& palette_path,
                    const std::string& data_dir, ViewScene& scene, std::string& message);
