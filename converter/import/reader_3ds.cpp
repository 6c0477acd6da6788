#include "converter/import/reader_3ds.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/regular_file.h"
#include "converter/driver/checked_alloc.h"
#include "converter/driver/parallel_ranges.h"
#include "converter/driver/settings.h"
#include "converter/import/console_names.h"
#include "converter/import/material_defaults.h"
#include "converter/import/reader_3ds_state.h"
#include "converter/import/reader_mesh_formats.h"
#include "converter/import/smoothing.h"
#include "converter/import/transforms.h"
#include "converter/import/triangle_prep.h"
#include "converter/import/vertex_triangles.h"

namespace {

// Arrays smaller than this are touched by the parse alone.
constexpr size_t kPrefaultBytes = size_t(8) << 20;

// Chunk ids the reader knows.
enum : uint16_t {
    kMain = 0x4D4D,
    kEditor = 0x3D3D,
    kMaterialBlock = 0xAFFF,
    kKeyframer = 0xB000,
    kObjectNode = 0xB002,
    kObject = 0x4000,
    kHidden = 0x4010,
    kTriMesh = 0x4100,
    kVertices = 0x4110,
    kFaces = 0x4120,
    kFaceMaterial = 0x4130,
    kMapping = 0x4140,
    kSmoothing = 0x4150,
    kMaterialName = 0xA000,
    kDiffuse = 0xA020,
    kSpecular = 0xA030,
    kShininess = 0xA040,
    kShininessStrength = 0xA041,
    kTextureMap = 0xA200,
    kSpecularMap = 0xA204,
    kBumpMap = 0xA230,
    kBumpPercent = 0xA252,
    kShininessMap = 0xA33C,
    kMapName = 0xA300,
    kNodeHeader = 0xB010,
    kPivot = 0xB013,
    kColourFloat = 0x0010,
    kColour24 = 0x0011,
    kColour24Linear = 0x0012,
    kColourFloatLinear = 0x0013,
    kPercentInt = 0x0030,
    kPercentFloat = 0x0031,
};

char* copy_name(const char* text, size_t length) {
    char* name = static_cast<char*>(checked_malloc(length + 1));
    std::memcpy(name, text, length);
    name[length] = 0;
    return name;
}

// Names are echoed with their zero byte and no separator (shown as a blank
// on a terminal).
void echo_name(const char* text, size_t length) {
    console_name(text, length + 1);
}

uint8_t read_flag(const char* key) {
    char value[kSettingsBuffer];
    read_ini_value(key, value);
    return ini_low8(value);
}

// Reads the next chunk header, which should be a percentage: 0x0030 holds a
// 16-bit integer, 0x0031 a float. Any other chunk is skipped whole and value
// is not written. Returns whether value was written.
bool read_percentage(ChunkWalk* walk, double* value, size_t parent_end) {
    // A block with nothing inside it has no percentage to offer; the header
    // after it belongs to its parent.
    if (walk->pos == parent_end) return false;
    uint16_t id;
    size_t end;
    if (!next_chunk(walk, &id, &end)) return false;
    bool found = false;
    if (id == kPercentInt) {
        uint16_t v;
        if (!enter_chunk(walk, end) || !read_u16(walk, &v)) return false;
        *value = v;
        found = true;
    } else if (id == kPercentFloat) {
        if (!enter_chunk(walk, end) || !read_f32(walk, value)) return false;
        found = true;
    } else {
        skip_chunk(walk, end);
    }
    return found;
}

// Shininess percentages above 100 are clamped, with a word on the console.
double clamp_percentage(double value) {
    if (value > 100) {
        console_print("value above bounds!!! ");
        return 100;
    }
    return value;
}

bool need_mesh(ReaderState* s) {
    return s->counts.meshes > 0 || walk_fail(&s->walk, "object data outside an object");
}
bool need_material(ReaderState* s) {
    return s->counts.materials > 0 || walk_fail(&s->walk, "material data outside a material");
}
bool need_entry(ReaderState* s) {
    return s->counts.hierarchy > 0 || walk_fail(&s->walk, "keyframer data outside a node");
}
// The second pass may see chunks the first skipped whole (data of a damaged
// chunk read as sub-chunks); it must never fill past the arrays.
bool within_capacity(ReaderState* s, uint32_t found, uint32_t more, uint32_t capacity) {
    return (more <= capacity && found <= capacity - more) ||
           walk_fail(&s->walk, "chunk lengths do not match their contents");
}

void new_mesh(ReaderState* s, const char* text, size_t length) {
    Model* m = s->model;
    Mesh* mesh = &m->meshes[s->counts.meshes];
    mesh->centre = Vec3{0, 0, 0};
    mesh->radius = mesh->radius_squared = 0;
    mesh->name = copy_name(text, length);
    mesh->triangle_count = mesh->vertex_count = 0;
    mesh->triangles = m->triangles + s->counts.triangles;
    mesh->vertices = m->vertices + s->counts.vertices;
    mesh->hierarchy_entry = nullptr;
    s->mesh_boxes[s->counts.meshes].known = false;
    s->mesh = mesh;
}

// Little-endian values at p.
uint16_t u16_at(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
double f32_at(const uint8_t* p) {
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The caller has checked that the n records are there.
void read_vertices(ReaderState* s, uint16_t n) {
    const uint8_t* p = take_bytes(&s->walk, size_t(n) * 12);
    if (!p) return;
    if (!s->fill) {
        // The raw box only places the origin, when that is asked for.
        if (s->box_wanted) {
            for (uint16_t i = 0; i < n; ++i, p += 12)
                widen_position_box(&s->box, f32_at(p), f32_at(p + 4), f32_at(p + 8));
        }
        s->counts.vertices += n;
        return;
    }
    Vertex* v = s->model->vertices + s->counts.vertices;
    s->mesh->vertex_count = n;
    // The mesh's box comes with the read when this chunk holds the mesh's
    // whole range (its first vertex chunk; a later one would make the range
    // start at the first chunk's vertices, so the box is then taken after).
    MeshBox* known = &s->mesh_boxes[s->mesh - s->model->meshes];
    known->known = v == s->mesh->vertices;
    PositionBox box = empty_position_box();
    double from_origin = 0.0;
    for (uint16_t i = 0; i < n; ++i, p += 12) {
        double x = f32_at(p), y = f32_at(p + 4), z = f32_at(p + 8);
        // Planar default from the raw position, for objects without mapping.
        v[i].u = (0.5 * x - 0.9 * y - 0.4 * z) * 0.01;
        v[i].v = (0.8 * z + 0.4 * x + 0.1 * y) * 0.01;
        transform_point(*s->transform, &x, &y, &z);
        v[i].x = x;
        v[i].y = y;
        v[i].z = z;
        v[i].triangles = nullptr;
        widen_position_box(&box, x, y, z);
        const double d = x * x + y * y + z * z;
        if (d > from_origin) from_origin = d;
    }
    known->box = box;
    known->from_origin = from_origin;
    // The distances from the box's centre while the chunk's vertices are
    // still in the cache.
    if (known->known) known->radius_squared = largest_distance_squared(v, 0, n, position_box_centre(box));
    s->counts.vertices += n;
}

// The caller has checked that the n records are there.
void read_faces(ReaderState* s, uint16_t n) {
    Mesh* mesh = s->mesh;
    Triangle* t = s->model->triangles + s->counts.triangles;
    mesh->triangle_count = n;
    const uint8_t* p = take_bytes(&s->walk, size_t(n) * 8);
    if (!p) return;
    uint32_t* corner = s->corners + size_t(s->counts.triangles) * 3;
    const uint32_t first = uint32_t(mesh->vertices - s->model->vertices);
    for (uint16_t i = 0; i < n; ++i, ++t, p += 8, corner += 3) {
        const uint16_t index[3] = {u16_at(p), u16_at(p + 2), u16_at(p + 4)};
        for (int k = 0; k < 3; ++k) {
            if (index[k] >= mesh->vertex_count) {
                walk_fail(&s->walk, "vertex index out of range");
                return;
            }
            t->corner_vertices[k] = mesh->vertices + index[k];
            corner[k] = first + index[k];
        }
        t->material = nullptr;
        t->smoothing_groups = 1;
        t->flat_spannings = nullptr;
        t->normal_planes = nullptr;
    }
    s->counts.triangles += n;
}

void read_face_material(ReaderState* s) {
    const char* text;
    size_t length;
    uint16_t n;
    if (!read_name(&s->walk, &text, &length)) return;
    Material* link = nullptr;
    if (s->materials) {
        for (uint32_t i = 0; i < s->counts.materials; ++i) {
            const char* name = s->model->materials[i].name;
            if (std::strlen(name) == length && std::memcmp(name, text, length) == 0) {
                link = &s->model->materials[i];
                break;
            }
        }
    }
    if (!read_u16(&s->walk, &n)) return;
    for (uint16_t i = 0; i < n; ++i) {
        uint16_t index;
        if (!read_u16(&s->walk, &index)) return;
        if (index >= s->mesh->triangle_count) {
            walk_fail(&s->walk, "face index out of range");
            return;
        }
        s->mesh->triangles[index].material = link;
    }
}

void read_mapping(ReaderState* s) {
    uint16_t n;
    if (!read_u16(&s->walk, &n)) return;
    if (n > s->mesh->vertex_count) {
        walk_fail(&s->walk, "more texture coordinates than vertices");
        return;
    }
    for (uint16_t i = 0; i < n; ++i) {
        Vertex* v = &s->mesh->vertices[i];
        if (!read_f32(&s->walk, &v->u) || !read_f32(&s->walk, &v->v)) return;
    }
}

void read_smoothing(ReaderState* s) {
    uint32_t n = s->mesh->triangle_count & 0xFFFF;
    for (uint32_t i = 0; i < n; ++i)
        if (!read_u32(&s->walk, &s->mesh->triangles[i].smoothing_groups)) return;
}

void new_material(ReaderState* s, const char* text, size_t length) {
    Material* m = &s->model->materials[s->counts.materials];
    m->name = copy_name(text, length);
    // A block without its diffuse, specular or shininess chunk looks like the
    // converter's default material.
    set_default_material(m);
    s->material = m;
}

void read_colour(ReaderState* s, bool floats) {
    if (!s->colour_target) {
        skip_bytes(&s->walk, floats ? 12 : 3);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        double c;
        if (floats) {
            if (!read_f32(&s->walk, &c)) return;
            if (!s->percentcolor) c *= 255;
        } else {
            uint8_t b;
            if (!read_u8(&s->walk, &b)) return;
            c = b;
            if (s->percentcolor) c /= 255;
        }
        s->colour_target[i] = c;
    }
    s->colour_target = nullptr;
}

// Hierarchy value H of a new node: links it to its predecessor when the
// values grow by at most one per node, to an earlier sibling's parent
// otherwise; a root (H = 65535) resets the counter to -1.
void link_entry(ReaderState* s, HierarchyEntry* entry, uint16_t h, const char* text, size_t length) {
    if (int32_t(h) > int32_t(s->hierarchy_counter)) s->hierarchy_counter = int16_t(h);
    Model* m = s->model;
    for (uint32_t i = 0; i < s->counts.meshes; ++i) {
        const char* name = m->meshes[i].name;
        if (std::strlen(name) == length && std::memcmp(name, text, length) == 0) {
            m->meshes[i].hierarchy_entry = entry;
            break;
        }
    }
    entry->parent_index = int16_t(h);
    uint32_t index = uint32_t(entry - m->hierarchy);
    entry->parent = nullptr;
    if (entry->parent_index == -1) return;
    if (entry->parent_index == s->hierarchy_counter) {
        if (index > 0) entry->parent = entry - 1;
        return;
    }
    for (uint32_t i = 0; i < index; ++i) {
        if (m->hierarchy[i].parent_index == entry->parent_index) {
            entry->parent = m->hierarchy[i].parent;
            return;
        }
    }
}

void read_node_header(ReaderState* s) {
    const char* text;
    size_t length;
    uint16_t flags1, flags2, h;
    if (!read_name(&s->walk, &text, &length)) return;
    if (s->fill) echo_name(text, length);
    if (!read_u16(&s->walk, &flags1) || !read_u16(&s->walk, &flags2) || !read_u16(&s->walk, &h)) return;
    if (s->fill) {
        if (!within_capacity(s, s->counts.hierarchy, 1, s->capacity.hierarchy)) return;
        HierarchyEntry* entry = &s->model->hierarchy[s->counts.hierarchy];
        entry->name = copy_name(text, length);
        entry->pivot = Vec3{0, 0, 0};
        link_entry(s, entry, h, text, length);
        s->entry = entry;
    }
    s->counts.hierarchy += 1;
    if (s->fill) s->hierarchy_counter = int16_t(s->hierarchy_counter + 1);
}

// Handles one chunk whose header has just been read. Returns false when the
// walk has failed.
bool handle_chunk(ReaderState* s, uint16_t id, size_t end) {
    ChunkWalk* w = &s->walk;
    const char* text;
    size_t length;
    uint16_t n;
    double value;
    switch (id) {
    case kMain:
    case kEditor:
    case kMaterialBlock:
    case kKeyframer:
    case kObjectNode:
        break;
    case kObject:
        if (!enter_chunk(w, end) || !read_name(w, &text, &length)) return false;
        if (s->fill) {
            echo_name(text, length);
            if (!within_capacity(s, s->counts.meshes, 1, s->capacity.meshes)) return false;
            new_mesh(s, text, length);
        }
        s->counts.meshes += 1;
        s->hidden_flag = false;
        return true;
    case kHidden:
        s->hidden_flag = true;
        break;
    case kTriMesh:
        if (s->hidden_flag) {
            skip_chunk(w, end);
            return true;
        }
        break;
    case kVertices:
        if (!need_mesh(s) || !enter_chunk(w, end) || !read_u16(w, &n)) return false;
        if (!has_bytes(w, size_t(n) * 12)) return walk_fail(w, "chunk data runs past its end");
        if (s->fill && !within_capacity(s, s->counts.vertices, n, s->capacity.vertices)) return false;
        read_vertices(s, n);
        return !walk_failed(w);
    case kFaces:
        if (!need_mesh(s) || !enter_chunk(w, end) || !read_u16(w, &n)) return false;
        if (!has_bytes(w, size_t(n) * 8)) return walk_fail(w, "chunk data runs past its end");
        if (!s->fill) {
            s->counts.triangles += n;
            return skip_bytes(w, size_t(n) * 8);
        }
        if (!within_capacity(s, s->counts.triangles, n, s->capacity.triangles)) return false;
        read_faces(s, n);
        return !walk_failed(w);
    case kMaterialName:
        if (!enter_chunk(w, end) || !read_name(w, &text, &length)) return false;
        if (s->fill) {
            echo_name(text, length);
            if (!within_capacity(s, s->counts.materials, 1, s->capacity.materials)) return false;
            new_material(s, text, length);
        }
        s->counts.materials += 1;
        return true;
    case kNodeHeader:
        if (!enter_chunk(w, end)) return false;
        read_node_header(s);
        return !walk_failed(w);
    default:
        if (!s->fill) {
            skip_chunk(w, end);
            return true;
        }
        break;
    }
    if (!enter_chunk(w, end)) return false;
    if (!s->fill) return true;

    // Second pass only from here.
    switch (id) {
    case kMain:
    case kEditor:
    case kMaterialBlock:
    case kKeyframer:
    case kObjectNode:
    case kHidden:
    case kTriMesh:
        break; // entered above
    case kFaceMaterial:
        if (need_mesh(s)) read_face_material(s);
        break;
    case kMapping:
        if (need_mesh(s)) read_mapping(s);
        break;
    case kSmoothing:
        if (need_mesh(s)) read_smoothing(s);
        break;
    case kDiffuse:
        if (!need_material(s)) return false;
        s->colour_target = s->material->diffuse;
        s->percentcolor = false;
        break;
    case kSpecular:
        if (!need_material(s)) return false;
        s->colour_target = s->material->specular;
        s->percentcolor = true;
        break;
    case kColourFloat:
    case kColourFloatLinear:
        read_colour(s, true);
        break;
    case kColour24:
    case kColour24Linear:
        read_colour(s, false);
        break;
    case kShininess:
        if (!need_material(s)) return false;
        if (read_percentage(w, &value, end)) s->material->glossiness = clamp_percentage(value) * 0.01;
        break;
    case kShininessStrength:
        if (!need_material(s)) return false;
        if (read_percentage(w, &value, end)) {
            value = clamp_percentage(value);
            for (double& c : s->material->specular)
                c *= value * 0.01;
        }
        break;
    case kTextureMap:
        if (!need_material(s)) return false;
        if (read_percentage(w, &value, end)) s->material->texture_amount = value * 0.01;
        s->mapstatus = kMapTexture;
        break;
    case kSpecularMap:
        if (!need_material(s)) return false;
        if (read_percentage(w, &value, end)) s->material->specular_amount = value * 0.01;
        s->mapstatus = kMapSpecular;
        break;
    case kShininessMap:
        if (!need_material(s)) return false;
        if (read_percentage(w, &value, end)) s->material->gloss_amount = value * 0.01;
        s->mapstatus = kMapShininess;
        break;
    case kBumpMap:
        if (!need_material(s)) return false;
        if (read_percentage(w, &value, end)) {
            double p = value * 0.01;
            s->material->bump_strength = p == 0 ? 25.0 : 1 / p;
        }
        s->mapstatus = kMapBump;
        break;
    case kBumpPercent:
        if (!need_material(s) || !read_u16(w, &n)) return false;
        if (n != 0) s->material->bump_strength /= n;
        break;
    case kMapName:
        if (!read_name(w, &text, &length)) return false;
        echo_name(text, length);
        if (!need_material(s)) return false;
        if (s->textures) resolve_map(s, text);
        break;
    case kPivot:
        if (!need_entry(s)) return false;
        if (read_f32(w, &s->entry->pivot.x) && read_f32(w, &s->entry->pivot.y))
            read_f32(w, &s->entry->pivot.z);
        break;
    default:
        skip_chunk(w, end);
        break;
    }
    return !walk_failed(w);
}

bool walk_all(ReaderState* s) {
    uint16_t id;
    size_t end;
    while (next_chunk(&s->walk, &id, &end))
        if (!handle_chunk(s, id, end)) break;
    return !walk_failed(&s->walk);
}

void reset_pass(ReaderState* s, const uint8_t* data, size_t size, bool fill) {
    start_walk(&s->walk, data, size);
    s->fill = fill;
    s->counts = Counts3ds{};
    s->mesh = nullptr;
    s->material = nullptr;
    s->entry = nullptr;
    s->hidden_flag = false;
    s->colour_target = nullptr;
    s->percentcolor = false;
    s->mapstatus = 0;
    s->hierarchy_counter = -1;
}

void print_counts(const Counts3ds& c) {
    console_print(" %u vertices ", c.vertices);
    console_print(" %u triangles ", c.triangles);
    console_print(" %u meshes ", c.meshes);
    console_print(" %u materials ", c.materials);
    console_print(" %u hierarchy entries ", c.hierarchy);
}

void zero_counts(Model* m) {
    m->mesh_count = m->ball_count = m->vertex_count = 0;
    m->triangle_count = m->material_count = m->hierarchy_count = 0;
    m->meshes = nullptr;
    m->balls = nullptr;
    m->vertices = nullptr;
    m->triangles = nullptr;
    m->materials = nullptr;
    m->hierarchy = nullptr;
    m->radius = m->radius_squared = 0;
}

// Large models fill tens of megabytes of fresh memory once, and the first
// touch of a fresh page (the system clears it) costs more than reading what
// goes into it. Where the huge-page hint is wanted it is given on the block's
// aligned interior (BRICKCAST_HUGE_PAGES=1; off by default: clearing 2 MiB
// pages at a time was as often much slower as faster on the machines we
// measured), and a second core, when there is one, touches the arrays'
// pages while the second pass parses (populate_pages).
void* allocate_block(size_t size) {
    void* block = checked_malloc(size);
#ifdef MADV_HUGEPAGE
    static const bool huge = [] {
        const char* wanted = std::getenv("BRICKCAST_HUGE_PAGES");
        return wanted != nullptr && std::strcmp(wanted, "1") == 0;
    }();
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t last = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
    if (huge && last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    return block;
}

template <typename T> T* allocate_array(uint32_t count) {
    return static_cast<T*>(allocate_block(size_t(count) * sizeof(T)));
}

// Undoes a second pass that failed: names, pictures, cache entries and arrays.
void discard_load(ReaderState* s, TextureCacheEntry* cache_head) {
    Model* m = s->model;
    for (uint32_t i = 0; i < s->counts.meshes; ++i)
        std::free(m->meshes[i].name);
    for (uint32_t i = 0; i < s->counts.materials; ++i)
        std::free(m->materials[i].name);
    for (uint32_t i = 0; i < s->counts.hierarchy; ++i)
        std::free(m->hierarchy[i].name);
    release_cache_entries(s->cache, cache_head);
    std::free(m->triangles);
    std::free(m->vertices);
    std::free(m->meshes);
    std::free(m->materials);
    std::free(m->hierarchy);
    zero_counts(m);
}

void report_damage(const char* reason) {
    console_print("\n3ds file damaged: %s ", reason);
}

// A missing file named as one of the other model formats is named as such.
void report_not_found(const char* path, bool not_regular) {
    const MeshFormat format = mesh_format_of_name(path);
    const char* why = not_regular ? "(not a regular file) " : "";
    if (format == MeshFormat::none) {
        console_print("3ds not found %s", why);
    } else {
        console_print("%s file not found %s", mesh_format_name(format), why);
    }
}

} // namespace

bool count_3ds(const uint8_t* data, size_t size, Counts3ds* counts, const char** reason) {
    ReaderState s{};
    reset_pass(&s, data, size, false);
    s.box = empty_position_box();
    if (!walk_all(&s)) {
        if (reason) *reason = s.walk.fault;
        return false;
    }
    *counts = s.counts;
    return true;
}

namespace {

// Touches the pages of both big arrays ahead of the second pass, which fills
// them from their start in step (each mesh's vertices, then its faces): a
// slice of the triangles' block, then the same share of the vertices'.
void prefault_arrays(uint8_t* triangles, size_t triangle_bytes, uint8_t* vertices, size_t vertex_bytes) {
    constexpr size_t kSlice = size_t(16) << 20;
    if (triangle_bytes == 0) {
        populate_pages(vertices, vertex_bytes);
        return;
    }
    for (size_t t0 = 0; t0 < triangle_bytes; t0 += kSlice) {
        const size_t t1 = triangle_bytes - t0 > kSlice ? t0 + kSlice : triangle_bytes;
        populate_pages(triangles + t0, t1 - t0);
        const size_t v0 = size_t(double(t0) / double(triangle_bytes) * double(vertex_bytes));
        const size_t v1 = t1 == triangle_bytes ? vertex_bytes : size_t(double(t1) / double(triangle_bytes) * double(vertex_bytes));
        if (v1 > v0) populate_pages(vertices + v0, v1 - v0);
    }
}

// Both passes over the file in memory: counts and raw bounds, then the
// arrays filled (vertices transformed as they are read). False, with the
// damage reported and nothing kept, when the file breaks the rules.
bool read_model_arrays(const uint8_t* data, size_t size, const char* path, TextureCache* cache, Model* model,
                       ModelTransform& transform, uint32_t** corners_out, MeshBox** boxes_out) {
    *corners_out = nullptr;
    *boxes_out = nullptr;
    zero_counts(model);
    ReaderState s{};
    s.model = model;
    s.source_path = path;
    s.cache = cache;
    transform = read_model_transform();
    s.textures = read_flag("textures=");
    s.materials = read_flag("materials=");

    // First pass: counts and the bounding box of the raw positions.
    reset_pass(&s, data, size, false);
    s.box = empty_position_box();
    s.box_wanted = transform.estimate_origin != 0;
    if (!walk_all(&s)) {
        report_damage(s.walk.fault);
        return false;
    }
    set_transform_centre(&transform, s.box);
    s.transform = &transform;
    s.capacity = s.counts;

    const size_t triangle_bytes = size_t(s.capacity.triangles) * sizeof(Triangle);
    const size_t vertex_bytes = size_t(s.capacity.vertices) * sizeof(Vertex);
    model->triangles = static_cast<Triangle*>(allocate_block(triangle_bytes));
    s.corners = static_cast<uint32_t*>(checked_malloc(size_t(s.capacity.triangles) * 3 * sizeof(uint32_t) + 1));
    s.mesh_boxes = static_cast<MeshBox*>(checked_malloc(size_t(s.capacity.meshes) * sizeof(MeshBox) + 1));
    model->vertices = allocate_array<Vertex>(s.capacity.vertices);
    model->meshes = allocate_array<Mesh>(s.capacity.meshes);
    model->materials = allocate_array<Material>(s.capacity.materials);
    model->hierarchy = allocate_array<HierarchyEntry>(s.capacity.hierarchy);
    print_counts(s.capacity);
    BackgroundWork prefault{nullptr};
    if (triangle_bytes + vertex_bytes >= kPrefaultBytes) {
        uint8_t* triangles = reinterpret_cast<uint8_t*>(model->triangles);
        uint8_t* vertices = reinterpret_cast<uint8_t*>(model->vertices);
        auto touch = [=] { prefault_arrays(triangles, triangle_bytes, vertices, vertex_bytes); };
        prefault = start_background(touch);
        // On one core the pages are made present in one call per slice all
        // the same: cheaper than a fault for every page the parse reaches.
        if (prefault.thread == nullptr) touch();
    }

    // Second pass: fill.
    TextureCacheEntry* cache_head = cache->head;
    reset_pass(&s, data, size, true);
    bool ok = walk_all(&s);
    join_background(prefault);
    if (ok && std::memcmp(&s.counts, &s.capacity, sizeof s.counts) != 0)
        ok = walk_fail(&s.walk, "chunk lengths do not match their contents");
    if (!ok) {
        report_damage(s.walk.fault);
        discard_load(&s, cache_head);
        std::free(s.corners);
        std::free(s.mesh_boxes);
        return false;
    }
    *corners_out = s.corners;
    *boxes_out = s.mesh_boxes;
    model->mesh_count = s.counts.meshes;
    model->vertex_count = s.counts.vertices;
    model->triangle_count = s.counts.triangles;
    model->material_count = s.counts.materials;
    model->hierarchy_count = s.counts.hierarchy;
    print_counts(s.counts);
    return true;
}

} // namespace

void prepare_loaded_model(Model* model, const ModelTransform& transform, const Material* stand_in,
                          ReadLeftovers leftovers, Material* give_bare) {
    console_print("\nPlease wait. Processing model. ");
    transform_pivots(transform, model);
    compute_model_bounds(model, leftovers.mesh_boxes);
    std::free(leftovers.mesh_boxes);
    // The triangles at each vertex are wanted by the smoothing alone and go
    // when it is done, before the compiler takes its memory.
    VertexTriangles lists = build_vertex_triangles(model, leftovers.corners);
    std::free(leftovers.corners);
    char value[kSettingsBuffer];
    read_ini_value("jdv=", value);
    if (ini_integer(value) != 0) join_vertex_copies(model, &lists);
    for (uint32_t i = 0; i < model->material_count; ++i)
        finalize_material(&model->materials[i]);
    prepare_and_smooth_triangles(model, lists, smoothing_groups_wanted(), stand_in, leftovers.spare,
                                 leftovers.spare_size, give_bare);
    release_vertex_triangles(&lists);
}

bool load_3ds_from_memory(const uint8_t* data, size_t size, const char* path, TextureCache* cache, Model* model,
                          const Material* stand_in) {
    ModelTransform transform;
    ReadLeftovers leftovers{};
    if (!read_model_arrays(data, size, path, cache, model, transform, &leftovers.corners, &leftovers.mesh_boxes))
        return false;
    prepare_loaded_model(model, transform, stand_in, leftovers);
    return true;
}

bool load_3ds(const char* path, TextureCache* cache, Model* model, const Material* stand_in, Material* give_bare) {
    zero_counts(model);
    // A FIFO would block the open and a device never end: only regular files.
    RegularFile opened = open_regular_file(path);
    FILE* file = opened.file;
    if (!file) {
        report_not_found(path, opened.not_regular);
        return false;
    }
    // The whole file in memory: both passes then walk it without seeking. It
    // is read in one go into a block of its size (one byte more shows whether
    // it grew meanwhile).
    size_t capacity = size_t(opened.size) + 1;
    size_t size = 0;
    uint8_t* data = static_cast<uint8_t*>(checked_malloc(capacity));
    for (;;) {
        size_t got = std::fread(data + size, 1, capacity - size, file);
        size += got;
        if (size < capacity) break;
        capacity *= 2;
        data = static_cast<uint8_t*>(checked_realloc(data, capacity));
    }
    bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) {
        // A directory, or a file the system cannot read: as good as missing.
        std::free(data);
        report_not_found(path, false);
        return false;
    }
    // A file that does not start as a 3DS main chunk and that is one of the
    // formats of today's modelling tools goes to their reader; everything
    // else is read (or rejected) as 3DS.
    const MeshFormat format = mesh_format_of(data, size, path);
    ModelTransform transform;
    ReadLeftovers leftovers{};
    const bool ok = format == MeshFormat::none
                        ? read_model_arrays(data, size, path, cache, model, transform, &leftovers.corners,
                                            &leftovers.mesh_boxes)
                        : read_mesh_model(data, size, path, format, cache, model, transform);
    // The file's copy is done with: its memory, present already, goes on to
    // serve the smoothing's records.
    if (ok) {
        leftovers.spare = data;
        leftovers.spare_size = capacity;
        prepare_loaded_model(model, transform, stand_in, leftovers, give_bare);
    } else {
        std::free(data);
    }
    return ok;
}

void release_3ds_model(Model* model, TextureCache* cache) {
    // Smoothing hands out its records in triangle order from one block per
    // kind, so the first triangle holding a record of a kind holds the block.
    NormalPlanes* planes = nullptr;
    LateralSpannings* unnormalized = nullptr;
    LateralSpannings* normalized = nullptr;
    FlatSpannings* flat = nullptr;
    for (uint32_t i = 0; i < model->triangle_count; ++i) {
        const Triangle& t = model->triangles[i];
        if (!flat && t.flat_spannings) flat = t.flat_spannings;
        if (!t.normal_planes) continue;
        if (!planes) planes = t.normal_planes;
        if (!unnormalized)
            unnormalized = t.normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p;
        if (!normalized) normalized = t.normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p;
    }
    std::free(planes);
    std::free(unnormalized);
    std::free(normalized);
    std::free(flat);
    for (uint32_t i = 0; i < model->mesh_count; ++i)
        std::free(model->meshes[i].name);
    for (uint32_t i = 0; i < model->material_count; ++i)
        std::free(model->materials[i].name);
    for (uint32_t i = 0; i < model->hierarchy_count; ++i)
        std::free(model->hierarchy[i].name);
    release_cache_entries(cache, nullptr);
    std::free(model->triangles);
    std::free(model->vertices);
    std::free(model->meshes);
    std::free(model->materials);
    std::free(model->hierarchy);
    zero_counts(model);
}
