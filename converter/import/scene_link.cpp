/*
 * Ties a model to a craft through a heap SceneLink. When asked, it also builds one face raster
 * record per triangle, each pointing back to the link. triangle_of then recovers a record's
 * triangle from the record's position in that array.
 */
#include "converter/import/scene_link.h"

#include <cstring>

#include "converter/driver/checked_alloc.h"
#include "converter/import/model.h"
#include "converter/viewer/craft.h"

void add_face_raster_records(SceneLink& link) {
    // Never a zero-byte request: an empty model still gets a valid, empty array.
    const size_t count = link.model->triangle_count;
    auto* records =
        static_cast<FaceRasterRecord*>(checked_malloc((count > 0 ? count : 1) * sizeof(FaceRasterRecord)));
    // Zeroing first leaves every field other than type and scene_link at zero.
    std::memset(records, 0, (count > 0 ? count : 1) * sizeof(FaceRasterRecord));
    for (size_t i = 0; i < count; ++i) {
        records[i].type = kRasterTypeFace;
        records[i].scene_link = &link;
    }
    link.face_raster_records = records;
}

SceneLink* set_up_scene(Craft& craft, Model& model, bool face_records) {
    auto* link = static_cast<SceneLink*>(checked_malloc(sizeof(SceneLink)));
    link->face_raster_records = nullptr;
    link->model = &model;
    link->craft = &craft;
    if (face_records) {
        add_face_raster_records(*link);
    }
    init_craft(craft);
    craft.scene_link = link;
    return link;
}

Triangle* triangle_of(const FaceRasterRecord* record) {
    const SceneLink* link = record->scene_link;
    // A record's offset in the array is its triangle's index: the fourth record (index 3) gives
    // model->triangles[3]. The record must come from this link's array, and the triangle order
    // must match the order used when the records were built.
    const ptrdiff_t index = record - link->face_raster_records;
    return &link->model->triangles[index];
}
