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

// Model bounding box over the full vertex array: both ends start at the first
// vertex and move only on strictly greater or smaller values.
void model_bounds(const Model& model, double minimum[3], double maximum[3]) {
    for (int a = 0; a < 3; ++a) {
        minimum[a] = maximum[a] = coordinate(model.vertices[0], a);
    }
    for (uint32_t i = 1; i < model.vertex_count; ++i) {
        for (int a = 0; a < 3; ++a) {
            const double c = coordinate(model.vertices[i], a);
            if (c > maximum[a]) {
                maximum[a] = c;
            }
            if (c < minimum[a]) {
                minimum[a] = c;
            }
        }
    }
}

// The section's box in voxel indices; false when no vertex belongs to it.
bool section_box(const VoxelGrid& grid, int section, const double model_min[3], const double model_max[3],
                 SectionBox& box) {
    double maximum[3], minimum[3];
    for (int a = 0; a < 3; ++a) {
        maximum[a] = model_min[a] - 10000.0;
        minimum[a] = model_max[a] + 10000.0;
    }
    const Model& model = *grid.model;
    for (uint32_t m = 0; m < model.mesh_count; ++m) {
        if (grid.mesh_section[m] != section) {
            continue;
        }
        const Mesh& mesh = model.meshes[m];
        for (uint32_t k = 0; k < mesh.vertex_count; ++k) {
            for (int a = 0; a < 3; ++a) {
                const double c = coordinate(mesh.vertices[k], a);
                if (c > maximum[a]) {
                    maximum[a] = c;
                }
                if (c < minimum[a]) {
                    minimum[a] = c;
                }
            }
        }
    }
    for (int a = 0; a < 3; ++a) {
        if (!(minimum[a] <= maximum[a])) {
            return false;
        }
        // Both ends are pinned to the grid: a section lying on the model's
        // far face rounds to index N, one past the last slice.
        const int last = grid.slices[a] - 1;
        int lo = voxel_index(minimum[a], grid.mid[a], grid.multiplier, grid.slices[a]);
        int hi = voxel_index(maximum[a], grid.mid[a], grid.multiplier, grid.slices[a]);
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

    double model_min[3], model_max[3], extent[3];
    model_bounds(model, model_min, model_max);
    for (int a = 0; a < 3; ++a) {
        extent[a] = model_max[a] - model_min[a];
        if (!std::isfinite(extent[a])) {
            console_print("\nthe model's bounds are not finite numbers: nothing voxelized ");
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
        grid.mid[a] = (model_max[a] + model_min[a]) * 0.5;
        grid.slices[a] = size.slices[a];
        axes[a] = GridAxis{size.slices[a], grid.mid[a], size.multiplier};
    }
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
        if (!section_box(grid, s, model_min, model_max, box)) {
            console_print("\nno mesh in %s: its files are not written ", kSectionNames[s]);
            continue;
        }
        clear_box(grid, box);
        scan_convert_section(s, box, grid, scratch);

        SectionCells cells{};
        cells.grid = grid.grid;
        cells.voxel_super_buffer_p = grid.voxel_super_buffer_p;
        cells.xslices = grid.slices[0];
        cells.yslices = grid.slices[1];
        cells.palette = &palette;
        cells.cache = &cache;
        cells.normals = &normals;
        cells.normals_palette_id = settings.normals_palette_id;
        SectionBody body{};
        encode_section_spans(box, cells, body);
        VxlSectionHeader header;
        fill_section_header(header);
        VxlSectionTailer tailer;
        fill_section_tailer(tailer, box, axes, settings.voxel_dot_distance, settings.normals_palette_id);
        output.write(output.context, s, palette, header, body, tailer);
        ++written;
        free_section_body(body);
    }

    if (grid.grid != nullptr) {
        free_grid(grid.grid);
    }
    std::free(grid.voxel_super_buffer_p);
    std::free(mesh_section);
    return written;
}

void compile_voxels(Craft& craft, Vertex* scratch) {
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
