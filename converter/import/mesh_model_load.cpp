// The converter's side of the glTF, OBJ, FBX, Collada, PLY and STL reader:
// the settings, the checks made before the file is handed on, the module's
// entry (mesh_module_load.h) and the user's transform.
#include <cstring>
#include <string>

#include "common/console.h"
#include "common/path_text.h"
#include "converter/driver/settings.h"
#include "converter/import/console_names.h"
#include "converter/import/material_maps.h"
#include "converter/import/mesh_file_checks.h"
#include "converter/import/mesh_module_load.h"
#include "converter/import/pictures.h"
#include "converter/import/reader_3ds_state.h"
#include "converter/import/reader_mesh_formats.h"

namespace {

const char* decode_map_picture(const uint8_t* bytes, size_t size, TextureImage* image, std::string* why) {
    return decode_picture(bytes, size, image, why);
}

const MeshMapCalls kMapCalls = {place_cached_map, resolve_map_file, keep_map_picture, decode_map_picture};

void report_unreadable(MeshFormat format, const char* reason) {
    console_print("\n%s file unreadable: %s ", mesh_format_name(format), reason);
}

} // namespace

bool read_mesh_model(const uint8_t* data, size_t size, const char* path, MeshFormat format,
                     TextureCache* cache, Model* model, ModelTransform& transform) {
    *model = Model{};
    transform = read_model_transform();
    char value[kSettingsBuffer];
    read_ini_value("textures=", value);
    const bool textures = ini_low8(value) != 0;
    read_ini_value("materials=", value);
    const bool use_materials = ini_low8(value) != 0;

    const std::string name = path_name_part(path);
    console_print("read ");
    console_name(name.data(), name.size());
    console_print(" as %s ", mesh_format_name(format));

    // Files on which assimp would take gigabytes or search without end are
    // turned away before it (mesh_file_checks.h), and before the module is
    // even opened.
    if (const char* fault = mesh_file_fault(data, size, format)) {
        report_unreadable(format, fault);
        return false;
    }
    std::string why;
    const MeshReadEntry entry = mesh_reader_entry(&why);
    if (entry == nullptr) {
        report_unreadable(
            format, ("the module " + std::string(kMeshModuleName) + " could not be loaded: " + why).c_str());
        return false;
    }
    PositionBox box = empty_position_box();
    const MeshModuleCall call{mesh_call_layout(), data,          size,       path,  format, cache,
                              textures,           use_materials, &kMapCalls, model, &box};
    if (!entry(&call)) return false;

    // The user's transform, about the centre of the placed positions when
    // the origin is to be estimated.
    set_transform_centre(&transform, box);
    for (uint32_t i = 0; i < model->vertex_count; ++i) {
        Vertex& v = model->vertices[i];
        transform_point(transform, &v.x, &v.y, &v.z);
    }
    return true;
}

bool load_mesh_model_from_memory(const uint8_t* data, size_t size, const char* path, MeshFormat format,
                                 TextureCache* cache, Model* model, const Material* stand_in) {
    ModelTransform transform;
    if (!read_mesh_model(data, size, path, format, cache, model, transform)) return false;
    prepare_loaded_model(model, transform, stand_in);
    return true;
}
