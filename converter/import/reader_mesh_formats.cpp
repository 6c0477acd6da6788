#include "converter/import/reader_mesh_formats.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "converter/driver/checked_alloc.h"
#include "converter/import/console_names.h"
#include "converter/import/isolated_call.h"
#include "converter/import/mesh_formats_io.h"
#include "converter/import/mesh_materials.h"
#include "converter/import/mesh_module.h"
#include "converter/import/mesh_prep.h"
#include "converter/import/mesh_scene_nodes.h"
#include "converter/import/reader_3ds_state.h"
#include "converter/import/smoothing_from_normals.h"

namespace {

// The assimp importer each format is read with, by its description.
const char* importer_name(MeshFormat format) {
    switch (format) {
    case MeshFormat::gltf:
        return "glTF2 Importer";
    case MeshFormat::obj:
        return "Wavefront Object Importer";
    case MeshFormat::fbx:
        return "Autodesk FBX Importer";
    case MeshFormat::collada:
        return "Collada Importer";
    case MeshFormat::ply:
        return "Stanford Polygon Library (PLY) Importer";
    case MeshFormat::stl:
        return "Stereolithography (STL) Importer";
    case MeshFormat::none:
        break;
    }
    return "";
}

// Leaves the importer with the one importer of the format; false when this
// assimp has none of that name.
bool keep_only_importer(Assimp::Importer& importer, MeshFormat format) {
    const char* wanted = importer_name(format);
    bool kept = false;
    for (size_t i = importer.GetImporterCount(); i-- > 0;) {
        Assimp::BaseImporter* one = importer.GetImporter(i);
        const aiImporterDesc* info = one ? one->GetInfo() : nullptr;
        if (info && std::strcmp(info->mName, wanted) == 0 && !kept) {
            kept = true;
            continue;
        }
        // Unregistered importers are no longer the Importer's to delete.
        if (importer.UnregisterLoader(one) == AI_SUCCESS) delete one;
    }
    return kept;
}

struct Tally {
    uint64_t meshes = 0, vertices = 0, triangles = 0;
};

// Counts what the nodes hold; false with a reason when a count is out of
// bounds or a face names a vertex its mesh does not have.
bool count_scene(const aiScene& scene, const std::vector<NodeVisit>& nodes, std::vector<MeshPrep>& preps,
                 Tally* tally, const char** reason) {
    if (nodes.size() > kMaxModelElements || scene.mNumMaterials > kMaxModelElements) {
        *reason = "more nodes or materials than a unit model can have";
        return false;
    }
    for (const NodeVisit& v : nodes) {
        bool any = false;
        if (v.node->mNumMeshes > 0 && (v.node->mMeshes == nullptr || scene.mMeshes == nullptr)) {
            *reason = "mesh index out of range";
            return false;
        }
        for (unsigned k = 0; k < v.node->mNumMeshes; ++k) {
            if (v.node->mMeshes[k] >= scene.mNumMeshes) {
                *reason = "mesh index out of range";
                return false;
            }
            const MeshPrep& prep = prepare_mesh(scene, v.node->mMeshes[k], preps, reason);
            if (*reason) return false;
            if (!prep.usable) continue;
            any = true;
            tally->vertices += prep.kept.size();
            tally->triangles += prep.triangles;
            if (tally->vertices > kMaxModelElements || tally->triangles > kMaxModelElements) {
                *reason = "more vertices or triangles than a unit model can have";
                return false;
            }
        }
        if (any) ++tally->meshes;
    }
    return true;
}

char* copy_name(const aiString& name) {
    char* copy = static_cast<char*>(checked_malloc(name.length + 1));
    std::memcpy(copy, name.data, name.length);
    copy[name.length] = 0;
    return copy;
}

void print_counts(const Model& m) {
    console_print(" %u vertices ", m.vertex_count);
    console_print(" %u triangles ", m.triangle_count);
    console_print(" %u meshes ", m.mesh_count);
    console_print(" %u materials ", m.material_count);
    console_print(" %u hierarchy entries ", m.hierarchy_count);
}

// Everything one load fills, with where the next records go.
struct Fill {
    Model* model;
    bool use_materials;
    bool normals_wanted; // the format's normals are vertex normals (STL's are facet normals)
    PositionBox box;
};

// One model mesh from the triangle meshes of a node: positions placed by the
// node's transform, texture coordinates (the planar default of the 3DS
// reader where the file has none), triangles with their materials,
// smoothing groups from the normals.
void fill_node_mesh(Fill& fill, const aiScene& scene, const std::vector<MeshPrep>& preps, const NodeVisit& v,
                    HierarchyEntry* entry) {
    Model& model = *fill.model;
    Mesh& mesh = model.meshes[model.mesh_count++];
    mesh.centre = Vec3{0, 0, 0};
    mesh.radius = mesh.radius_squared = 0;
    mesh.name = copy_name(v.node->mName);
    mesh.vertices = model.vertices + model.vertex_count;
    mesh.triangles = model.triangles + model.triangle_count;
    mesh.vertex_count = mesh.triangle_count = 0;
    mesh.hierarchy_entry = entry;

    bool all_normals = fill.normals_wanted;
    std::vector<NormalCorner> corners;
    for (unsigned k = 0; k < v.node->mNumMeshes; ++k) {
        const MeshPrep& prep = preps[v.node->mMeshes[k]];
        if (!prep.usable) continue;
        const aiMesh& source = *scene.mMeshes[v.node->mMeshes[k]];
        if (source.mNormals == nullptr) all_normals = false;
        const aiVector3D* uv = source.mTextureCoords[0];
        Vertex* first = mesh.vertices + mesh.vertex_count;
        for (size_t i = 0; i < prep.kept.size(); ++i) {
            const uint32_t from = prep.kept[i];
            double p[3];
            const aiVector3D& s = source.mVertices[from];
            place(v.placement, s.x, s.y, s.z, p);
            Vertex& out = first[i];
            out.x = p[0];
            out.y = p[1];
            out.z = p[2];
            if (uv) {
                out.u = uv[from].x;
                out.v = uv[from].y;
            } else {
                out.u = (0.5 * p[0] - 0.9 * p[1] - 0.4 * p[2]) * 0.01;
                out.v = (0.8 * p[2] + 0.4 * p[0] + 0.1 * p[1]) * 0.01;
            }
            out.triangles = nullptr;
            widen_position_box(&fill.box, p[0], p[1], p[2]);
        }
        Material* material = nullptr;
        if (fill.use_materials && source.mMaterialIndex < model.material_count)
            material = &model.materials[source.mMaterialIndex];
        for (unsigned f = 0; f < source.mNumFaces; ++f) {
            const aiFace& face = source.mFaces[f];
            // Polygons as fans around their first corner.
            for (unsigned j = 1; j + 1 < face.mNumIndices; ++j) {
                const unsigned corner_index[3] = {face.mIndices[0], face.mIndices[j], face.mIndices[j + 1]};
                Triangle* t = mesh.triangles + mesh.triangle_count++;
                for (int c = 0; c < 3; ++c) {
                    Vertex* corner = first + prep.first_of[corner_index[c]];
                    t->corner_vertices[c] = corner;
                    if (source.mNormals) {
                        const aiVector3D& n = source.mNormals[corner_index[c]];
                        corners.push_back({{corner->x, corner->y, corner->z}, {n.x, n.y, n.z}});
                    }
                }
                t->material = material;
                t->smoothing_groups = 1;
                t->flat_spannings = nullptr;
                t->normal_planes = nullptr;
            }
        }
        mesh.vertex_count += uint32_t(prep.kept.size());
    }
    if (all_normals) {
        const std::vector<uint32_t> groups = smoothing_groups_from_normals(corners);
        for (uint32_t t = 0; t < mesh.triangle_count; ++t)
            mesh.triangles[t].smoothing_groups = groups[t];
    }
    model.vertex_count += mesh.vertex_count;
    model.triangle_count += mesh.triangle_count;
}

void fill_entry(Model& model, const NodeVisit& v, uint32_t index) {
    HierarchyEntry& e = model.hierarchy[index];
    e.name = copy_name(v.node->mName);
    e.parent = v.parent >= 0 ? &model.hierarchy[v.parent] : nullptr;
    e.parent_index = int16_t(v.parent >= 0 && v.parent <= 0x7FFF ? v.parent : -1);
    // The node's origin, in the file's units, Z-up.
    e.pivot = Vec3{v.placement.m[0][3], v.placement.m[1][3], v.placement.m[2][3]};
    console_name(e.name, std::strlen(e.name) + 1);
}

void clear_model(Model* m) {
    *m = Model{};
}

// assimp starts its messages with its importer's tag ("GLTF: ", "OBJ: "); the
// console names the format itself.
std::string without_tag(const std::string& message) {
    const size_t colon = message.find(": ");
    if (colon == std::string::npos || colon == 0 || colon > 12) return message;
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(message[i]))) return message;
    return message.substr(colon + 2);
}

void report_unreadable(MeshFormat format, const std::string& reason) {
    console_print("\n%s file unreadable: %s ", mesh_format_name(format),
                  one_line(without_tag(reason)).c_str());
}

// What assimp may take over the process's memory while it reads a file of n
// bytes: base + per_byte * n. A sound model takes a few times its size (from
// 3.5 times for Collada and PLY to 10 for a text STL, measured on a
// 124,000-triangle model); a 100 MB model may take 6.9 GB.
constexpr uint64_t kImporterMemoryBase = uint64_t(512) << 20;
constexpr uint64_t kImporterMemoryPerByte = 64;

// The scene of the file through the importer, the importer holding only the
// one importer of the format; nullptr, with the reason on the console, when
// it cannot be read.
const aiScene* import_scene(Assimp::Importer& importer, const uint8_t* data, size_t size, const char* path,
                            MeshFormat format) {
    if (!keep_only_importer(importer, format)) {
        report_unreadable(format, "this assimp has no importer for it");
        return nullptr;
    }
    importer.SetIOHandler(make_beside_model_io(path, data, size));
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_CAMERAS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);

    // The importers of Debian's assimp crash on some damaged files (found by
    // fuzzing: the Collada reader follows a null pointer). The file is read
    // once in a copy of the process first; only when that copy survives is it
    // read here. Where no copy can be made it is read here all the same.
    // The copy's memory is bounded too: assimp reserves and clears what a
    // damaged file's counts promise, and some of its readers loop without end
    // on values they do not understand, growing a list all the while.
    const uint64_t bound = kImporterMemoryBase + kImporterMemoryPerByte * uint64_t(size);
    const IsolatedOutcome outcome =
        run_isolated([&] { importer.ReadFile(path, aiProcess_ValidateDataStructure); }, bound);
    if (outcome == IsolatedOutcome::crashed) {
        report_unreadable(format, "the importer failed on it (a damaged file)");
        return nullptr;
    }
    if (outcome == IsolatedOutcome::over_memory) {
        report_unreadable(format, "the importer took more than " + std::to_string(bound >> 20) +
                                      " MB on it (a damaged file)");
        return nullptr;
    }
    AssimpErrorLog log;
    start_assimp_error_log(&log);
    // Only the check of the scene's structure: triangles and shared vertices
    // are made here (see MeshPrep).
    const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    stop_assimp_error_log();
    if (scene == nullptr) {
        report_unreadable(format, importer.GetErrorString());
        return nullptr;
    }
    // Errors assimp read past (a material library it could not find, say).
    for (size_t i = 0; i < log.errors.size() && i < 3; ++i)
        console_print("\n%s: %s ", mesh_format_name(format), one_line(without_tag(log.errors[i])).c_str());
    return scene;
}

// The read behind the module's entry.
bool read_mesh_scene(const MeshModuleCall& call) {
    const uint8_t* data = call.data;
    const size_t size = call.size;
    const char* path = call.path;
    const MeshFormat format = call.format;
    Model* model = call.model;
    clear_model(model);

    Assimp::Importer importer;
    const aiScene* scene = import_scene(importer, data, size, path, format);
    if (scene == nullptr) return false;

    const std::vector<NodeVisit> nodes = visit_nodes(*scene, scene_frame(*scene, format));
    Tally tally;
    const char* reason = nullptr;
    std::vector<MeshPrep> preps(scene->mNumMeshes);
    if (!count_scene(*scene, nodes, preps, &tally, &reason)) {
        report_unreadable(format, reason);
        return false;
    }

    // Arrays as the 3DS reader lays them out, so release_3ds_model releases
    // them.
    const size_t triangle_bytes = size_t(tally.triangles) * sizeof(Triangle);
    model->triangles = static_cast<Triangle*>(checked_malloc(triangle_bytes));
    model->vertices = static_cast<Vertex*>(checked_malloc(size_t(tally.vertices) * sizeof(Vertex)));
    model->meshes = static_cast<Mesh*>(checked_malloc(size_t(tally.meshes) * sizeof(Mesh)));
    model->materials =
        static_cast<Material*>(checked_malloc(size_t(scene->mNumMaterials) * sizeof(Material)));
    model->hierarchy = static_cast<HierarchyEntry*>(checked_malloc(nodes.size() * sizeof(HierarchyEntry)));
    Model counted{};
    counted.vertex_count = uint32_t(tally.vertices);
    counted.triangle_count = uint32_t(tally.triangles);
    counted.mesh_count = uint32_t(tally.meshes);
    counted.material_count = scene->mNumMaterials;
    counted.hierarchy_count = uint32_t(nodes.size());
    print_counts(counted);

    const MeshMapSource maps{scene, path, call.cache, call.textures, call.maps};
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        Material* m = &model->materials[model->material_count++];
        if (scene->mMaterials && scene->mMaterials[i]) {
            fill_mesh_material(*scene->mMaterials[i], maps, m);
        } else {
            fill_mesh_material(aiMaterial(), maps, m);
        }
    }

    Fill fill{model,
              call.use_materials,
              format != MeshFormat::stl,
              *call.box};
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        fill_entry(*model, nodes[i], i);
        model->hierarchy_count = i + 1;
        for (unsigned k = 0; k < nodes[i].node->mNumMeshes; ++k) {
            if (preps[nodes[i].node->mMeshes[k]].usable) {
                fill_node_mesh(fill, *scene, preps, nodes[i], &model->hierarchy[i]);
                break;
            }
        }
    }
    print_counts(*model);

    *call.box = fill.box;
    return true;
}

} // namespace

BRICKCAST_MESHES_EXPORT bool brickcast_meshes_read(const MeshModuleCall* call) {
    const MeshCallLayout want = mesh_call_layout();
    if (std::memcmp(&call->layout, &want, sizeof want) != 0) {
        *call->model = Model{};
        report_unreadable(call->format, "the mesh module was built with another converter");
        return false;
    }
    return read_mesh_scene(*call);
}
