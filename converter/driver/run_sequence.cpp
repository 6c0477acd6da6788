#include "converter/driver/run_sequence.h"

#include "common/console.h"
#include "converter/driver/checked_alloc.h"
#include "converter/driver/process_end.h"
#include "converter/driver/settings.h"
#include "converter/import/reader_3ds.h"
#include "converter/import/scene_link.h"
#include "converter/import/smoothing.h"
#include "converter/viewer/craft.h"
#include "converter/viewer/procedural_pictures.h"
#include "converter/viewer/scene.h"
#include "converter/viewer/shading_tables.h"
#include "converter/viewer/window_loop.h"
#include "converter/voxel/compile_voxels.h"

Model* models;
Material* builtin_materials;
bool load_result;
Vertex* scratch_vertices_p;

namespace {

char default_material_name[] = "";

} // namespace

void fill_default_material(Material* material) {
    *material = Material{};
    material->name = default_material_name;
    material->maps = 0;
    material->texture_amount = 1.0;
    material->specular_amount = 1.0;
    material->gloss_amount = 1.0;
    material->bump_strength = 3.0;
    material->glossiness = 0.5;
    for (double& c : material->diffuse)
        c = 127.0;
    for (double& c : material->specular)
        c = 0.33;
    material->texture_map = nullptr;
    material->specular_map = nullptr;
    material->bump_map = nullptr;
    material->gloss_map = nullptr;
    material->normal_map = nullptr;
    material->bump_spannings_normalized = 0;
    material->normalmap_spannings_normalized = 1;
    material->needs_unnormalized_spannings = 0;
    material->needs_normalized_spannings = 0;
}

void give_default_material(Model* model, Material* material) {
    for (uint32_t t = 0; t < model->triangle_count; ++t)
        if (!model->triangles[t].material) model->triangles[t].material = material;
}

uint32_t largest_mesh_vertex_count(const Model* model) {
    uint32_t largest = 0;
    for (uint32_t m = 0; m < model->mesh_count; ++m)
        if (model->meshes[m].vertex_count > largest) largest = model->meshes[m].vertex_count;
    return largest;
}

void run_converter() {
    // The craft that carries the model and the viewer's generated pictures.
    Craft* craft = static_cast<Craft*>(checked_malloc(sizeof(Craft)));
    auto* pictures = static_cast<ViewerPictures*>(checked_malloc(sizeof(ViewerPictures)));

    // Built-in materials and the model array, cleared so that the records
    // the viewer fills later, and a model whose load failed, hold no stray links.
    builtin_materials = static_cast<Material*>(checked_malloc(kBuiltinMaterialCount * sizeof(Material)));
    for (int i = 0; i < kBuiltinMaterialCount; ++i)
        builtin_materials[i] = Material{};
    models = static_cast<Model*>(checked_malloc(kModelCount * sizeof(Model)));
    for (uint32_t i = 0; i < kModelCount; ++i)
        models[i] = Model{};

    // Progress text is shown the moment it is written.
    console_unbuffered();
    console_print("BRICKCAST version 0.3 ");

    init_settings_paths();

    // The default material that triangles the file leaves without one will
    // take; the load prepares them for it (it needs no tangent records).
    Material* default_material = &builtin_materials[0];
    fill_default_material(default_material);
    finalize_material(default_material);

    // A failed load leaves the model with zero counts; the run goes on.
    char value[kSettingsBuffer];
    read_ini_value("source=", value);
    // Triangles the file left without a material take the default one, as
    // the load finishes each.
    TextureCache cache{};
    load_result = load_3ds(value, &cache, &models[0], default_material, default_material);

    // Link the model to the craft; this also sets the craft at rest with
    // identity axes, the frame the voxel compiler samples normals in. The
    // face raster records only the viewer reads wait for the viewer gate.
    set_up_scene(*craft, models[0], false);

    // Room for the projected vertices of the largest mesh.
    scratch_vertices_p =
        static_cast<Vertex*>(checked_malloc(largest_mesh_vertex_count(&models[0]) * sizeof(Vertex)));

    // Conversion gate: a loaded model, a destination, and not a view-only run.
    if (load_result) {
        read_ini_value("destination=", value);
        if (value[0] != '\0') {
            read_ini_value("viewer_only=", value);
            if (ini_integer(value) == 0) {
                compile_voxels(*craft, scratch_vertices_p);
            }
        }
    }

    // Viewer gate.
    read_ini_value("enable_viewer=", value);
    if (ini_integer(value) == 0) end_process(kExitAfterConversion);

    // What only the viewer reads is made once the viewer is sure to run (a
    // conversion needs none of it): its fixed tables and generated pictures,
    // its camera, lights, balls and their materials, the balls' link from the
    // model and the face raster records. Then it runs until the user leaves
    // it and ends the process with 0.
    init_viewer_tables();
    make_viewer_pictures(pictures);
    set_viewer_scene_constants(builtin_materials, pictures);
    attach_balls(models[0]);
    add_face_raster_records(*craft->scene_link);
    run_viewer(*craft, *pictures, scratch_vertices_p);
}
