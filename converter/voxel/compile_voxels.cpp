#include "converter/voxel/compile_voxels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "converter/driver/checked_alloc.h"
#include "converter/driver/parallel_ranges.h"
#include "converter/driver/settings.h"
#include "converter/import/scene_link.h"
#include "converter/viewer/craft.h"
#include "converter/voxel/hva_writer.h"
#include "converter/voxel/scan_conversion.h"
#include "converter/voxel/slab_accumulation.h"
#include "converter/voxel/standard_layers.h"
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

// Per axis the least and greatest coordinate of a set of vertices that are
// numbers (a comparison with NaN fails, so NaN never counts); an empty set
// keeps +infinity and -infinity. The bounds below follow from these: a run
// of strict comparisons from any start ends at the start or at the extreme.
struct Extremes {
    double lo[3], hi[3];
};

Extremes no_extremes() {
    return Extremes{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
}

inline void widen(Extremes& e, const Vertex& v) {
    if (v.x < e.lo[0]) e.lo[0] = v.x;
    if (v.x > e.hi[0]) e.hi[0] = v.x;
    if (v.y < e.lo[1]) e.lo[1] = v.y;
    if (v.y > e.hi[1]) e.hi[1] = v.y;
    if (v.z < e.lo[2]) e.lo[2] = v.z;
    if (v.z > e.hi[2]) e.hi[2] = v.z;
}

// Everything the bounds need, in one pass over the vertices (mesh by mesh;
// the meshes' ranges tile the vertex array): extremes of all vertices and of
// the used ones (when `used` is given), for the model and per section.
struct VertexExtremes {
    Extremes all_model, used_model;
    Extremes all_sections[3], used_sections[3];
};

VertexExtremes gather_extremes(const Model& model, const uint8_t* mesh_section, const uint8_t* used) {
    VertexExtremes e;
    e.all_model = e.used_model = no_extremes();
    for (int s = 0; s < 3; ++s) {
        e.all_sections[s] = e.used_sections[s] = no_extremes();
    }
    for (uint32_t m = 0; m < model.mesh_count; ++m) {
        const Mesh& mesh = model.meshes[m];
        Extremes& all = e.all_sections[mesh_section[m]];
        Extremes& taken = e.used_sections[mesh_section[m]];
        const size_t first = static_cast<size_t>(mesh.vertices - model.vertices);
        for (uint32_t k = 0; k < mesh.vertex_count; ++k) {
            widen(all, mesh.vertices[k]);
            if (used != nullptr && used[first + k] != 0) widen(taken, mesh.vertices[k]);
        }
    }
    for (int s = 0; s < 3; ++s) {
        for (int a = 0; a < 3; ++a) {
            e.all_model.lo[a] = std::fmin(e.all_model.lo[a], e.all_sections[s].lo[a]);
            e.all_model.hi[a] = std::fmax(e.all_model.hi[a], e.all_sections[s].hi[a]);
            e.used_model.lo[a] = std::fmin(e.used_model.lo[a], e.used_sections[s].lo[a]);
            e.used_model.hi[a] = std::fmax(e.used_model.hi[a], e.used_sections[s].hi[a]);
        }
    }
    return e;
}

// Model bounding box: both ends start at the first vertex taken and move
// only on strictly greater or smaller values; so an axis on which that
// vertex is not a number stays NaN, and any other ends at the extremes. With
// `used`, only used vertices are taken; false when there is none.
bool model_bounds(const Model& model, const uint8_t* used, const Extremes& extremes, Bounds& bounds) {
    uint32_t first = 0;
    while (used != nullptr && first < model.vertex_count && used[first] == 0) {
        ++first;
    }
    if (first == model.vertex_count) {
        return false;
    }
    for (int a = 0; a < 3; ++a) {
        const double start = coordinate(model.vertices[first], a);
        bounds.minimum[a] = start != start ? start : extremes.lo[a];
        bounds.maximum[a] = start != start ? start : extremes.hi[a];
    }
    return true;
}

// Coordinate bounds of the vertices of a section's meshes (with `used`, of
// the used ones only): the maximum starts 10000 below the model and the
// minimum 10000 above it, so a section without vertices keeps them crossed.
Bounds section_bounds(const Bounds& model_box, const Extremes& section) {
    Bounds b;
    for (int a = 0; a < 3; ++a) {
        b.maximum[a] = model_box.minimum[a] - 10000.0;
        b.minimum[a] = model_box.maximum[a] + 10000.0;
        if (section.hi[a] > b.maximum[a]) b.maximum[a] = section.hi[a];
        if (section.lo[a] < b.minimum[a]) b.minimum[a] = section.lo[a];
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
Bounds used_section_bounds(const VertexExtremes& e, int section, const Bounds& model_box, const uint8_t* used) {
    if (used == nullptr) return section_bounds(model_box, e.all_sections[section]);
    const Bounds b = section_bounds(model_box, e.used_sections[section]);
    return has_vertices(b) ? b : section_bounds(model_box, e.all_sections[section]);
}

// Whether taking every vertex, used or not, would have given other bounds to
// the model or to a section.
bool strays_changed_bounds(const Model& model, const VertexExtremes& e, const Bounds& model_box,
                           const Bounds* sections, int section_count) {
    Bounds all;
    model_bounds(model, nullptr, e.all_model, all);
    if (!same_bounds(all, model_box)) {
        return true;
    }
    for (int s = 0; s < section_count; ++s) {
        if (!same_bounds(sections[s], section_bounds(model_box, e.all_sections[s]))) {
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

uint32_t section_triangle_count(const VoxelGrid& grid, int section) {
    uint32_t count = 0;
    for (uint32_t m = 0; m < grid.model->mesh_count; ++m) {
        if (grid.mesh_section[m] == section) count += grid.model->meshes[m].triangle_count;
    }
    return count;
}

// Clears the section's box, scan-converts its meshes and encodes the box
// into spans (high-quality mode: a slab of rows at a time); then hands the
// section to the output.
void compile_section(VoxelGrid& grid, int section, const SectionBox& box, const GridAxis axes[3],
                     double voxel_dot_distance, Vertex* scratch, const SectionOutput& output) {
    SectionCells cells{};
    cells.grid = grid.grid;
    cells.palette = grid.palette;
    cells.cache = grid.cache;
    cells.normals = grid.normals;
    cells.normals_palette_id = grid.normals_palette_id;
    cells.normals_lookup = grid.normals_lookup;
    SectionBody body{};
    if (grid.high_quality == 0) {
        // Every cell empty (colour 0, normal 255), the box's among them.
        clear_cell_bricks(*grid.grid);
        // Large sections in one pass over their triangles, on every core;
        // the plain order where that cannot give the same cells.
        const uint32_t triangles = section_triangle_count(grid, section);
        if (triangles < kLayeredTriangles ||
            !scan_convert_section_in_layers(section, box, grid, range_parts(triangles, kLayeredTriangles / 2))) {
            scan_convert_section(section, box, grid, scratch);
        }
        encode_section_spans(box, cells, body);
    } else {
        accumulate_section_in_slabs(section, box, grid, cells, body);
    }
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
    const VertexExtremes extremes = gather_extremes(model, mesh_section, used_only);
    Bounds model_box{};
    model_bounds(model, used_only, used_only != nullptr ? extremes.used_model : extremes.all_model, model_box);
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
        sections[s] = used_section_bounds(extremes, s, model_box, used_only);
    }
    if (used_only != nullptr && strays_changed_bounds(model, extremes, model_box, sections, entries.section_count)) {
        console_print("\n%u %s that no triangle uses left out of the grid bounds ", unused,
                      unused == 1 ? "vertex" : "vertices");
    }
    std::free(used);

    // High-quality mode accumulates a slab of rows at a time (slab_accumulation.h).
    CellBricks bricks{};
    if (settings.high_quality == 0) {
        init_cell_bricks(bricks, size.slices);
        grid.grid = &bricks;
    }
    NormalsLookup lookup;
    init_normals_lookup(lookup, normals, settings.normals_palette_id);
    grid.normals_lookup = &lookup;

    int written = 0;
    for (int s = 0; s < entries.section_count; ++s) {
        SectionBox box;
        if (!section_box(grid, sections[s], box)) {
            console_print("\nno mesh in %s: its files are not written ", kSectionNames[s]);
            continue;
        }
        compile_section(grid, s, box, axes, settings.voxel_dot_distance, scratch, output);
        ++written;
    }

    if (grid.grid != nullptr) {
        free_cell_bricks(bricks);
    }
    free_normals_lookup(lookup);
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
