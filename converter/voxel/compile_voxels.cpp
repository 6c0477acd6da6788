#include "converter/voxel/compile_voxels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "converter/driver/checked_alloc.h"
#include "converter/driver/settings.h"
#include "converter/import/scene_link.h"
#include "converter/viewer/craft.h"
#include "converter/voxel/hva_writer.h"
#include "converter/voxel/scan_conversion.h"
#include "converter/voxel/surface_sampling.h"

namespace {

constexpr double kDefaultDotDistance = 0.7;

const char* const kSectionNames[3] = {"the main section", "the turret", "the barrel"};

double coordinate(const Vertex& vertex, int axis) {
    return axis == 0 ? vertex.x : axis == 1 ? vertex.y : vertex.z;
}

// Coordinate bounds of a set of vertices, per axis.
struct Bounds {
    double minimum[3], maximum[3];
};

bool same_bound(double a, double b) {
    return a == b || (a != a && b != b);
}

bool same_bounds(const Bounds& a, const Bounds& b) {
    for (int ax = 0; ax < 3; ++ax) {
        if (!same_bound(a.minimum[ax], b.minimum[ax]) || !same_bound(a.maximum[ax], b.maximum[ax])) {
            return false;
        }
    }
    return true;
}

// Marks the vertices some triangle uses and returns how many are left
// unmarked. A vertex no triangle uses cannot make a voxel; exported files
// carry such strays (left-over points, numbers that are not numbers, points
// far away), and letting them size the grid squeezes the model into a few
// slices.
uint32_t mark_used_vertices(const Model& model, uint8_t* used) {
    std::memset(used, 0, model.vertex_count);
    for (uint32_t t = 0; t < model.triangle_count; ++t) {
        for (const Vertex* corner : model.triangles[t].corner_vertices) {
            used[corner - model.vertices] = 1;
        }
    }
    uint32_t unused = 0;
    for (uint32_t i = 0; i < model.vertex_count; ++i) {
        unused += used[i] == 0 ? 1 : 0;
    }
    return unused;
}

// Model bounding box: both ends start at the first vertex taken and move only
// on strictly greater or smaller values. With `used`, only used vertices are
// taken; false when there is none.
bool model_bounds(const Model& model, const uint8_t* used, Bounds& bounds) {
    uint32_t first = 0;
    while (used != nullptr && first < model.vertex_count && used[first] == 0) {
        ++first;
    }
    if (first == model.vertex_count) {
        return false;
    }
    for (int a = 0; a < 3; ++a) {
        bounds.minimum[a] = bounds.maximum[a] = coordinate(model.vertices[first], a);
    }
    for (uint32_t i = first + 1; i < model.vertex_count; ++i) {
        if (used != nullptr && used[i] == 0) {
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            const double c = coordinate(model.vertices[i], a);
            if (c > bounds.maximum[a]) {
                bounds.maximum[a] = c;
            }
            if (c < bounds.minimum[a]) {
                bounds.minimum[a] = c;
            }
        }
    }
    return true;
}

// Coordinate bounds of the vertices of the section's meshes (with `used`, of
// the used ones only): the maximum starts 10000 below the model and the
// minimum 10000 above it, so a section without vertices keeps them crossed.
Bounds section_bounds(const VoxelGrid& grid, int section, const Bounds& model_box, const uint8_t* used) {
    Bounds b;
    for (int a = 0; a < 3; ++a) {
        b.maximum[a] = model_box.minimum[a] - 10000.0;
        b.minimum[a] = model_box.maximum[a] + 10000.0;
    }
    const Model& model = *grid.model;
    for (uint32_t m = 0; m < model.mesh_count; ++m) {
        if (grid.mesh_section[m] != section) {
            continue;
        }
        const Mesh& mesh = model.meshes[m];
        const size_t first = static_cast<size_t>(mesh.vertices - model.vertices);
        for (uint32_t k = 0; k < mesh.vertex_count; ++k) {
            if (used != nullptr && used[first + k] == 0) {
                continue;
            }
            for (int a = 0; a < 3; ++a) {
                const double c = coordinate(mesh.vertices[k], a);
                if (c > b.maximum[a]) {
                    b.maximum[a] = c;
                }
                if (c < b.minimum[a]) {
                    b.minimum[a] = c;
                }
            }
        }
    }
    return b;
}

bool has_vertices(const Bounds& b) {
    for (int a = 0; a < 3; ++a) {
        if (!(b.minimum[a] <= b.maximum[a])) {
            return false;
        }
    }
    return true;
}

// The section's bounds from the vertices its triangles use; a section none of
// whose vertices is used keeps the bounds of all its vertices.
Bounds used_section_bounds(const VoxelGrid& grid, int section, const Bounds& model_box, const uint8_t* used) {
    const Bounds b = section_bounds(grid, section, model_box, used);
    return used == nullptr || has_vertices(b) ? b : section_bounds(grid, section, model_box, nullptr);
}

// Whether taking every vertex, used or not, would have given other bounds to
// the model or to a section.
bool strays_changed_bounds(const VoxelGrid& grid, const Bounds& model_box, const Bounds* sections,
                           int section_count) {
    Bounds all;
    model_bounds(*grid.model, nullptr, all);
    if (!same_bounds(all, model_box)) {
        return true;
    }
    for (int s = 0; s < section_count; ++s) {
        if (!same_bounds(sections[s], section_bounds(grid, s, model_box, nullptr))) {
            return true;
        }
    }
    return false;
}

// The section's box in voxel indices; false when no vertex belongs to it.
bool section_box(const VoxelGrid& grid, const Bounds& bounds, SectionBox& box) {
    if (!has_vertices(bounds)) {
        return false;
    }
    for (int a = 0; a < 3; ++a) {
        // Both ends are pinned to the grid: a section lying on the model's
        // far face rounds to index N, one past the last slice.
        const int last = grid.slices[a] - 1;
        int lo = voxel_index(bounds.minimum[a], grid.mid[a], grid.multiplier, grid.slices[a]);
        int hi = voxel_index(bounds.maximum[a], grid.mid[a], grid.multiplier, grid.slices[a]);
        box.imin[a] = lo < 0 ? 0 : lo > last ? last : lo;
        box.imax[a] = hi < 0 ? 0 : hi > last ? last : hi;
    }
    return true;
}

void clear_box(VoxelGrid& grid, const SectionBox& box) {
    if (grid.grid != nullptr) {
        for (int x = box.imin[0]; x <= box.imax[0]; ++x) {
            for (int y = box.imin[1]; y <= box.imax[1]; ++y) {
                uint16_t* column = grid.grid[x][y];
                for (int z = box.imin[2]; z <= box.imax[2]; ++z) {
                    column[z] = 0xFF00; // colour 0, normal 255: empty
                }
            }
        }
        return;
    }
    const size_t xs = static_cast<size_t>(grid.slices[0]);
    const size_t ys = static_cast<size_t>(grid.slices[1]);
    for (int z = box.imin[2]; z <= box.imax[2]; ++z) {
        for (int y = box.imin[1]; y <= box.imax[1]; ++y) {
            AccumulationCell* row = grid.voxel_super_buffer_p + (z * ys + y) * xs;
            for (int x = box.imin[0]; x <= box.imax[0]; ++x) {
                row[x] = AccumulationCell{};
            }
        }
    }
}

// grid[x][y] points at a run of zslices cells; all cells in one block.
uint16_t*** allocate_grid(const int slices[3]) {
    const size_t xs = slices[0], ys = slices[1], zs = slices[2];
    auto* cells = static_cast<uint16_t*>(checked_malloc(xs * ys * zs * sizeof(uint16_t)));
    auto* columns = static_cast<uint16_t**>(checked_malloc(xs * ys * sizeof(uint16_t*)));
    auto* rows = static_cast<uint16_t***>(checked_malloc(xs * sizeof(uint16_t**)));
    for (size_t x = 0; x < xs; ++x) {
        rows[x] = columns + x * ys;
        for (size_t y = 0; y < ys; ++y) {
            rows[x][y] = cells + (x * ys + y) * zs;
        }
    }
    return rows;
}

void free_grid(uint16_t*** rows) {
    std::free(rows[0][0]);
    std::free(rows[0]);
    std::free(rows);
}

bool write_section_files(void*, int section, const Palette& palette, const VxlSectionHeader& header,
                         const SectionBody& body, const VxlSectionTailer& tailer) {
    char path[kOutputNameSize];
    if (!destination_file_name(section, "vxl", path, sizeof path)) {
        console_print("\ndestination name does not fit: no files written ");
        return false;
    }
    if (!write_vxl_file(path, palette, header, body, tailer)) {
        return false;
    }
    if (!destination_file_name(section, "hva", path, sizeof path)) {
        console_print("\ndestination name does not fit: no hva file written ");
        return false;
    }
    return write_hva_file(path, 1, 1);
}

// Encodes the section's box into spans and hands the section to the output.
void encode_and_output_section(const VoxelGrid& grid, int section, const SectionBox& box,
                               const GridAxis axes[3], double voxel_dot_distance, const SectionOutput& output) {
    SectionCells cells{};
    cells.grid = grid.grid;
    cells.voxel_super_buffer_p = grid.voxel_super_buffer_p;
    cells.xslices = grid.slices[0];
    cells.yslices = grid.slices[1];
    cells.palette = grid.palette;
    cells.cache = grid.cache;
    cells.normals = grid.normals;
    cells.normals_palette_id = grid.normals_palette_id;
    SectionBody body{};
    encode_section_spans(box, cells, body);
    VxlSectionHeader header;
    fill_section_header(header);
    VxlSectionTailer tailer;
    fill_section_tailer(tailer, box, axes, voxel_dot_distance, grid.normals_palette_id);
    output.write(output.context, section, *grid.palette, header, body, tailer);
    free_section_body(body);
}

} // namespace

SectionEntries find_section_entries(const Model& model) {
    SectionEntries entries{nullptr, nullptr, 1};
    uint32_t i = 0;
    for (; i < model.hierarchy_count; ++i) {
        const char* name = model.hierarchy[i].name;
        if (name != nullptr && std::strstr(name, "turret") != nullptr) {
            entries.turret = &model.hierarchy[i];
            entries.section_count = 2;
            break;
        }
    }
    if (entries.turret == nullptr) {
        return entries;
    }
    for (++i; i < model.hierarchy_count; ++i) {
        const char* name = model.hierarchy[i].name;
        if (name != nullptr && std::strstr(name, "barrel") != nullptr) {
            entries.barrel = &model.hierarchy[i];
            entries.section_count = 3;
            break;
        }
    }
    return entries;
}

int section_of_mesh(const Mesh& mesh, const SectionEntries& entries) {
    // A parent chain that loops back on itself would never end. Parents come
    // from 16-bit hierarchy values, so no sound chain is longer than this.
    int steps = 0;
    for (const HierarchyEntry* e = mesh.hierarchy_entry; e != nullptr && steps < 65536;
         e = e->parent, ++steps) {
        if (e == entries.barrel) {
            return kSectionBarrel;
        }
        if (e == entries.turret) {
            return kSectionTurret;
        }
    }
    return kSectionMain;
}

GridSize size_voxel_grid(const double extent[3], int resolution) {
    GridSize size{};
    int longest = 2;
    if (extent[0] >= extent[1] && extent[0] >= extent[2]) {
        longest = 0;
    } else if (extent[1] >= extent[0] && extent[1] >= extent[2]) {
        longest = 1;
    }
    // A model without extent (a single point) is taken as one unit across.
    size.multiplier = extent[longest] > 0.0 ? resolution / extent[longest] : resolution;
    for (int a = 0; a < 3; ++a) {
        if (!(extent[a] > 0.0)) {
            size.slices[a] = 1;
        } else if (a == longest) {
            size.slices[a] = resolution;
        } else {
            const double s = std::ceil(size.multiplier * extent[a]);
            size.slices[a] = s >= resolution ? resolution : s < 1.0 ? 1 : static_cast<int>(s);
        }
    }
    return size;
}

CompileSettings read_compile_settings() {
    CompileSettings s{};
    char value[kSettingsBuffer];
    s.high_quality = read_ini_value("high_quality_voxelization=", value) ? ini_low8(value) : 0;
    s.supersampling_level = read_ini_value("voxel_supersampling_level=", value) ? ini_low8(value) : 0;
    if (s.supersampling_level == 0) {
        s.supersampling_level = 1;
    }
    s.normals_palette_id = read_normals_palette_id();
    // The setting is kept in one byte, as the front end and stored settings
    // files expect: 256 reads as 0 (nothing voxelized), 300 as 44.
    s.voxel_resolution = read_ini_value("voxel_resolution=", value) ? ini_low8(value) : 0;
    s.voxel_dot_distance =
        read_ini_value("voxel_dot_distance=", value) ? ini_real(value) : kDefaultDotDistance;
    return s;
}

int voxelize_model(const SceneLink& scene_link, Vertex* scratch, const CompileSettings& settings,
                   const Palette& palette, const NormalsTable& normals, const SectionOutput& output) {
    const Model& model = *scene_link.model;
    if (settings.voxel_resolution <= 0) {
        console_print("\nvoxel resolution is 0: nothing voxelized ");
        return 0;
    }
    if (model.vertex_count == 0) {
        console_print("\nthe model has no vertices: nothing voxelized ");
        return 0;
    }

    PaletteCache cache;
    reset_palette_cache(cache);

    const SectionEntries entries = find_section_entries(model);
    auto* mesh_section = static_cast<uint8_t*>(checked_malloc(model.mesh_count > 0 ? model.mesh_count : 1));
    for (uint32_t m = 0; m < model.mesh_count; ++m) {
        mesh_section[m] = static_cast<uint8_t>(section_of_mesh(model.meshes[m], entries));
    }

    // The grid's bounds come from the vertices triangles use. A model whose
    // triangles use none of its vertices keeps the bounds of all of them.
    auto* used = static_cast<uint8_t*>(checked_malloc(model.vertex_count));
    const uint32_t unused = mark_used_vertices(model, used);
    const uint8_t* used_only = unused > 0 && unused < model.vertex_count ? used : nullptr;
    Bounds model_box{};
    model_bounds(model, used_only, model_box);
    double extent[3];
    for (int a = 0; a < 3; ++a) {
        extent[a] = model_box.maximum[a] - model_box.minimum[a];
        if (!std::isfinite(extent[a])) {
            console_print("\nthe model's bounds are not finite numbers: nothing voxelized ");
            std::free(used);
            std::free(mesh_section);
            return 0;
        }
    }
    const GridSize size = size_voxel_grid(extent, settings.voxel_resolution);

    VoxelGrid grid{};
    grid.model = &model;
    grid.scene_link = &scene_link;
    grid.mesh_section = mesh_section;
    grid.high_quality = settings.high_quality;
    grid.supersampling_level = settings.supersampling_level > 0 ? settings.supersampling_level : 1;
    grid.normals_palette_id = settings.normals_palette_id;
    grid.normals = &normals;
    grid.palette = &palette;
    grid.cache = &cache;
    grid.multiplier = size.multiplier;
    GridAxis axes[3];
    for (int a = 0; a < 3; ++a) {
        grid.mid[a] = (model_box.maximum[a] + model_box.minimum[a]) * 0.5;
        grid.slices[a] = size.slices[a];
        axes[a] = GridAxis{size.slices[a], grid.mid[a], size.multiplier};
    }
    Bounds sections[3];
    for (int s = 0; s < entries.section_count; ++s) {
        sections[s] = used_section_bounds(grid, s, model_box, used_only);
    }
    if (used_only != nullptr && strays_changed_bounds(grid, model_box, sections, entries.section_count)) {
        console_print("\n%u %s that no triangle uses left out of the grid bounds ", unused,
                      unused == 1 ? "vertex" : "vertices");
    }
    std::free(used);

    const size_t cell_count = static_cast<size_t>(size.slices[0]) * size.slices[1] * size.slices[2];
    if (settings.high_quality == 0) {
        grid.grid = allocate_grid(size.slices);
    } else {
        grid.voxel_super_buffer_p =
            static_cast<AccumulationCell*>(checked_malloc(cell_count * sizeof(AccumulationCell)));
    }

    int written = 0;
    for (int s = 0; s < entries.section_count; ++s) {
        SectionBox box;
        if (!section_box(grid, sections[s], box)) {
            console_print("\nno mesh in %s: its files are not written ", kSectionNames[s]);
            continue;
        }
        clear_box(grid, box);
        scan_convert_section(s, box, grid, scratch);
        encode_and_output_section(grid, s, box, axes, settings.voxel_dot_distance, output);
        ++written;
    }

    if (grid.grid != nullptr) {
        free_grid(grid.grid);
    }
    std::free(grid.voxel_super_buffer_p);
    std::free(mesh_section);
    return written;
}

void compile_voxels(Craft& craft, Vertex* scratch) {
    // Without a destination every file name fails; say so once, before any work.
    char destination[kSettingsBuffer];
    if (!read_ini_value("destination=", destination)) {
        console_print("\nno destination in the settings file: no files written ");
        return;
    }
    console_print("\nvoxel being computed. please wait. this can take a while. ");
    Palette palette;
    read_palette(palette);
    const CompileSettings settings = read_compile_settings();
    // The table is large; it lives for this call only.
    auto* normals = static_cast<NormalsTable*>(checked_malloc(sizeof(NormalsTable)));
    load_normals_table(*normals, settings.normals_palette_id);

    SceneLink& link = *craft.scene_link;
    // Map records start with an offset that is a real texel; empty the caches
    // so the first sample of each map reads its texels.
    reset_sampler_caches(*link.model);
    voxelize_model(link, scratch, settings, palette, *normals, SectionOutput{nullptr, write_section_files});
    std::free(normals);
}
