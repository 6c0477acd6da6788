/*
 * Checks set_up_scene, which ties a Craft to a Model through a heap SceneLink holding one face
 * raster record per model triangle. With five triangles spread over two meshes, triangle_of must
 * lead from each record back to the triangle at the same index, stale axes must be cleared and
 * fin_count set to 198. An empty model must still get a non-null record array. Each test frees the
 * link itself.
 */
#include "converter/import/scene_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "converter/import/model.h"
#include "converter/viewer/craft.h"

namespace {

// The run keeps these until the process ends; a test hands them back.
void release(SceneLink* link) {
    // The record array hangs off the link, so it is freed first, while the link can still be read.
    std::free(link->face_raster_records);
    std::free(link);
}

TEST(SceneLink, EveryRecordLeadsBackToItsTriangleAcrossMeshes) {
    Triangle triangles[5] = {};
    Mesh meshes[2] = {};
    meshes[0].triangles = &triangles[0];
    meshes[0].triangle_count = 2;
    meshes[1].triangles = &triangles[2];
    meshes[1].triangle_count = 3;
    Model model{};
    model.mesh_count = 2;
    model.meshes = meshes;
    model.triangle_count = 5;
    model.triangles = triangles;
    auto craft = std::make_unique<Craft>();
    craft->axes.m[0][1] = 7.0; // stale state that set-up must clear

    SceneLink* link = set_up_scene(*craft, model);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->model, &model);
    EXPECT_EQ(link->craft, craft.get());
    EXPECT_EQ(craft->scene_link, link);
    EXPECT_EQ(craft->fin_count, 198);
    EXPECT_EQ(craft->axes.m[0][0], 1.0);
    EXPECT_EQ(craft->axes.m[0][1], 0.0);
    for (uint32_t k = 0; k < 5; ++k) {
        const FaceRasterRecord& record = link->face_raster_records[k];
        EXPECT_EQ(record.type, kRasterTypeFace);
        EXPECT_EQ(record.scene_link, link);
        // Records follow the model's triangle array, so record 2 must reach triangles[2], the
        // first triangle of mesh 1.
        EXPECT_EQ(triangle_of(&record), &triangles[k]) << k;
    }
    release(link);
}

TEST(SceneLink, ModelWithoutTrianglesGetsAnEmptyRecordArray) {
    Model model{};
    auto craft = std::make_unique<Craft>();
    SceneLink* link = set_up_scene(*craft, model);
    ASSERT_NE(link, nullptr);
    EXPECT_NE(link->face_raster_records, nullptr);
    EXPECT_EQ(link->model, &model);
    EXPECT_EQ(craft->scene_link, link);
    release(link);
}

} // namespace
