#include "converter/import/scene_link.h"

#include <cstring>

#include "converter/driver/checked_alloc.h"
#include "converter/import/model.h"
#include "converter/viewer/craft.h"

SceneLink* set_up_scene(Craft& craft, Model& model) {
    auto* link = static_cast<SceneLink*>(checked_malloc(sizeof(SceneLink)));
    // Never a zero-byte request: an empty model still gets a valid, empty array.
    const size_t count = model.triangle_count;
    auto* records =
        static_cast<FaceRasterRecord*>(checked_malloc((count > 0 ? count : 1) * sizeof(FaceRasterRecord)));
    std::memset(records, 0, (count > 0 ? count : 1) * sizeof(FaceRasterRecord));
    for (size_t i = 0; i < count; ++i) {
        records[i].type = kRasterTypeFace;
        records[i].scene_link = link;
    }
    link->face_raster_records = records;
    link->model = &model;
    link->craft = &craft;
    init_craft(craft);
    craft.scene_link = link;
    return link;
}

Triangle* triangle_of(const FaceRasterRecord* record) {
    const SceneLink* link = record->scene_link;
    const ptrdiff_t index = record - link->face_raster_records;
    return &link->model->triangles[index];
}
