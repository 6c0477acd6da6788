// The link between the model and the craft that carries it, and one face
// raster record per model triangle. The surface sampler is handed a face
// raster record and reaches the triangle, its material, the model and the
// craft (whose axes turn the normals) from it.
#pragma once

#include <cstdint>

struct Craft;
struct Model;
struct Triangle;
struct FaceRasterRecord;

// One per model; lives until the process ends.
struct SceneLink {
    FaceRasterRecord* face_raster_records; // model.triangle_count of them
    Model* model;
    Craft* craft;
};

constexpr uint8_t kRasterTypeBall = 1;
constexpr uint8_t kRasterTypeFace = 2;

// One per model triangle, in the order of model.triangles. Everything after
// the type and the link is filled by the viewer's visibility raster and
// shading for the current frame before they read it.
struct FaceRasterRecord {
    uint8_t type; // kRasterTypeFace; the viewer's balls put kRasterTypeBall here
    // Texture coordinates in screen terms: value at pixel (0, 0), change per
    // column, change per row.
    double v_origin, v_per_column, v_per_row;
    double u_origin, u_per_column, u_per_row;
    double back_face;
    double u0, v0;
    SceneLink* scene_link;
    uint8_t needs_setup;
};

// Creates the link (and, with face_records, the face raster records), hooks
// the link onto the craft and sets the craft to its start values (identity
// axes). The voxel compiler reads no face raster record; the converter makes
// them only once it knows its viewer will run (add_face_raster_records), so a
// conversion does not fill memory that nothing reads.
SceneLink* set_up_scene(Craft& craft, Model& model, bool face_records = true);

// Gives a link set up without them its face raster records (type face, link).
void add_face_raster_records(SceneLink& link);

// The model triangle with the record's index in its array.
Triangle* triangle_of(const FaceRasterRecord* record);
