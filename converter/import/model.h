// The in-memory model: built by the 3DS reader, completed by the transforms,
// triangle preparation and smoothing, read by the voxel compiler and the viewer.
// Plain records; fields keep the order and widths the rest of the converter
// expects. Links are plain pointers into arrays the Model owns, or to records
// allocated once and never freed before the process ends.
#pragma once

#include <cstdint>

#include "converter/driver/vector_math.h"

struct Ball;  // the viewer's mirror balls
struct Triangle;

// A decoded colour picture. Pixels are blue, green, red, unused, four bytes
// each; rows run from the bottom of the picture upwards.
struct TextureImage {
    uint8_t* pixels;
    uint16_t width, height;
    uint16_t row_stride;   // 4 * width
    uint8_t stride_shift;  // floor(log2(row_stride))
    // Sampler cache: offset of the cached texel and, per channel red, green,
    // blue, base, x-difference, y-difference and cross-difference.
    uint32_t cached_offset;
    int16_t cache[3][4];
};

// One grey value per pixel, rows as in the picture.
struct GlossMap {
    uint8_t* pixels;
    uint16_t width, height;
    uint32_t cached_offset;
    int16_t cache[4];  // base, x-difference, y-difference, cross-difference
};

// Pairs of signed slopes: along the row, across rows.
struct DudvMap {
    int8_t* pixels;
    double vertical_scale;  // height / width as an integer quotient
    uint16_t width, height;
    uint32_t cached_offset;
    int16_t cache[2][4];  // per channel: base, x-, y-, cross-difference
};

// A vertex's triangles as linked records, for callers that build and join
// lists themselves (join_duplicate_vertices, smooth_vertex_frames). The
// readers leave them empty: a load keeps the triangles at each vertex in
// compact arrays of its own (vertex_triangles.h).
struct TriangleLink {
    Triangle* triangle;
    TriangleLink* next;
};

struct Vertex {
    double x, y, z;
    double u, v;
    TriangleLink* triangles;  // newest first; shared by joined duplicates; null from the readers
};

// Per smoothed triangle: for the x, y and z components of the smoothed normal,
// the value at a = b = 0, the coefficient of a and the coefficient of b.
struct LateralSpannings;
struct NormalPlanes {
    double planes[9];
    LateralSpannings* unnormalized_at_vertexes_lateral_smoothing_spannings_p;
    LateralSpannings* normalized_at_vertexes_lateral_smoothing_spannings_p;
};

// Same three-number layout for wing x, y, z, back x, y, z.
struct LateralSpannings {
    double planes[18];
};

// Unit wing x, y, z then unit back x, y, z.
struct FlatSpannings {
    double wing[3];
    double back[3];
};

// Map bits of Material::maps.
enum : uint8_t {
    kMapTexture = 1,
    kMapSpecular = 2,
    kMapBump = 4,
    kMapShininess = 8,
    kMapNormal = 16,
};

struct Material {
    char* name;
    uint8_t maps;
    TextureImage* texture_map;
    TextureImage* specular_map;
    DudvMap* bump_map;
    GlossMap* gloss_map;
    TextureImage* normal_map;
    double texture_amount, specular_amount, gloss_amount;
    double bump_strength;
    double glossiness;
    double diffuse[3];   // red, green, blue, 0 to 255
    double specular[3];  // red, green, blue, 0 to 1
    uint8_t bump_spannings_normalized;
    uint8_t normalmap_spannings_normalized;
    uint8_t needs_unnormalized_spannings;
    uint8_t needs_normalized_spannings;
};

struct Triangle {
    Vec3 origin;
    Mat3 frame;  // row 0 normal, rows 1 and 2 wing and back
    FlatSpannings* flat_spannings;
    Material* material;
    double corners[3][2];  // (a, b) of vertex 0, 1, 2; the edges follow from them (triangle_edges)
    Vertex* corner_vertices[3];
    NormalPlanes* normal_planes;
    uint32_t smoothing_groups;  // 1 when the file gives none, 0 = flat
};

struct HierarchyEntry {
    char* name;
    HierarchyEntry* parent;
    int16_t parent_index;  // -1 = no parent
    Vec3 pivot;
};

struct Mesh {
    Vec3 centre;
    double radius, radius_squared;
    char* name;
    uint32_t triangle_count, vertex_count;
    Triangle* triangles;  // first of the mesh's range
    Vertex* vertices;     // first of the mesh's range
    HierarchyEntry* hierarchy_entry;
};

struct Model {
    uint32_t mesh_count;
    uint32_t ball_count;
    uint32_t vertex_count;
    uint32_t triangle_count;
    uint32_t material_count;
    uint32_t hierarchy_count;
    Mesh* meshes;
    Ball* balls;
    Vertex* vertices;
    Triangle* triangles;
    Material* materials;
    HierarchyEntry* hierarchy;
    double radius, radius_squared;
};
