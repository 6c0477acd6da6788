#include "converter/import/reader_mesh_formats.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/metadata.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/console.h"
#include "common/path_text.h"
#include "converter/driver/checked_alloc.h"
#include "converter/driver/settings.h"
#include "converter/import/console_names.h"
#include "converter/import/mesh_formats_io.h"
#include "converter/import/mesh_materials.h"
#include "converter/import/reader_3ds_state.h"
#include "converter/import/smoothing_from_normals.h"

namespace {

// More triangles or vertices than this are no unit model (and would not fit
// the 32-bit counts with their records).
constexpr uint64_t kMaxElements = uint64_t(1) << 28;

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

// Bytes one PLY value of a type takes in a binary file; 0 for no type.
uint64_t ply_type_size(const std::string& type) {
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
    if (type == "int" || type == "uint" || type == "float" || type == "int32" || type == "uint32" || type == "float32")
        return 4;
    if (type == "double" || type == "float64") return 8;
    return 0;
}

// assimp's PLY reader searches without end for a header that never ends, and
// reserves whatever element counts the header states. A PLY header is lines
// of a few keywords up to "end_header", with a format line and at least one
// element, and its elements must fit the bytes after it (each value takes at
// least its size in a binary file, two characters in a text file); anything
// else is turned away before assimp sees it.
const char* ply_header_fault(const uint8_t* data, size_t size) {
    size_t pos = 0;
    bool format = false, ascii = false;
    int line = 0;
    struct Element {
        uint64_t count, least_bytes;
    };
    std::vector<Element> elements;
    while (pos < size) {
        size_t end = pos;
        while (end < size && data[end] != '\n')
            ++end;
        std::string text(reinterpret_cast<const char*>(data + pos), end - pos);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        pos = end + 1;
        std::vector<std::string> words;
        for (size_t at = 0; at < text.size();) {
            const size_t next = text.find(' ', at);
            const size_t stop = next == std::string::npos ? text.size() : next;
            if (stop > at) words.push_back(text.substr(at, stop - at));
            at = stop + 1;
        }
        const std::string word = words.empty() ? "" : words[0];
        if (line++ == 0) {
            if (text != "ply") return "no PLY signature";
            continue;
        }
        if (word == "end_header") {
            if (!format || elements.empty()) return "header without format or element";
            const uint64_t body = pos <= size ? size - pos : 0;
            uint64_t least = 0;
            for (const Element& e : elements) {
                const uint64_t each = e.least_bytes == 0 ? 1 : e.least_bytes;
                if (e.count > body / each || least + e.count * each > body) return "more elements than the file holds";
                least += e.count * each;
            }
            return nullptr;
        }
        if (word == "format") {
            if (words.size() < 2) return "header line not understood";
            format = true;
            ascii = words[1] == "ascii";
        } else if (word == "element") {
            if (words.size() < 3 || words[2].empty() || words[2].size() > 10 ||
                words[2].find_first_not_of("0123456789") != std::string::npos)
                return "header line not understood";
            elements.push_back({std::stoull(words[2]), 0});
        } else if (word == "property") {
            if (elements.empty() || words.size() < 3) return "header line not understood";
            const bool list = words[1] == "list";
            const uint64_t bytes = ply_type_size(list ? (words.size() > 3 ? words[2] : "") : words[1]);
            if (bytes == 0) return "header line not understood";
            elements.back().least_bytes += ascii ? 2 : bytes;
        } else if (word != "comment" && word != "obj_info") {
            return "header line not understood";
        }
    }
    return "header without end_header";
}

// An affine transform in doubles: rows of (3 x 3 | translation).
struct Affine {
    double m[3][4];
};

Affine identity() {
    return Affine{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}

Affine affine_of(const aiMatrix4x4& a) {
    const double values[3][4] = {{a.a1, a.a2, a.a3, a.a4}, {a.b1, a.b2, a.b3, a.b4}, {a.c1, a.c2, a.c3, a.c4}};
    Affine r;
    std::memcpy(r.m, values, sizeof values);
    return r;
}

Affine multiply(const Affine& a, const Affine& b) {
    Affine r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = j == 3 ? a.m[i][3] : 0.0;
            for (int k = 0; k < 3; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    }
    return r;
}

void place(const Affine& a, double x, double y, double z, double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = a.m[i][0] * x + a.m[i][1] * y + a.m[i][2] * z + a.m[i][3];
}

// Y-up scenes turned to the Z-up frame of 3DS files: (x, y, z) -> (x, -z, y).
Affine y_up_to_z_up() {
    return Affine{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}}};
}

bool metadata_int(const aiScene& scene, const char* key, int* value) {
    if (scene.mMetaData == nullptr) return false;
    int32_t i;
    if (scene.mMetaData->Get(key, i)) {
        *value = i;
        return true;
    }
    return false;
}

// The frame the scene's coordinates are turned to Z-up with.
Affine scene_frame(const aiScene& scene, MeshFormat format) {
    switch (format) {
    case MeshFormat::ply:
    case MeshFormat::stl:
        return identity();
    case MeshFormat::fbx: {
        // An FBX file names its up axis (0 x, 1 y, 2 z) and its sign.
        int up = 1, sign = 1;
        metadata_int(scene, "UpAxis", &up);
        metadata_int(scene, "UpAxisSign", &sign);
        if (up == 2 && sign == 1) return identity();
        return y_up_to_z_up();
    }
    default:
        return y_up_to_z_up();
    }
}

// One mesh of the file as it goes into the model: its distinct vertices
// (position, normal and texture coordinates all equal: one vertex, as the
// files' own indexing means) and its polygons cut into triangle fans. Done
// here rather than with assimp's own steps, which stop the whole process
// (an assertion) or read out of bounds on some damaged files.
struct MeshPrep {
    bool checked = false;
    bool usable = false;               // has triangles, every index in range
    std::vector<uint32_t> first_of;    // per source vertex: its kept vertex
    std::vector<uint32_t> kept;        // source vertex of each kept vertex
    uint64_t triangles = 0;
};

struct VertexKey {
    uint32_t bits[8];
    bool operator==(const VertexKey&) const = default;
};
struct VertexKeyHash {
    size_t operator()(const VertexKey& k) const {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t b : k.bits)
            h = (h ^ b) * 1099511628211ull;
        return size_t(h ^ (h >> 29));
    }
};

uint32_t float_bits(float f) {
    if (f == 0.0f) f = 0.0f;
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Fills prep for mesh index of the scene once; usable when the mesh has at
// least one polygon of three or more corners and every index is in range.
const MeshPrep& prepare_mesh(const aiScene& scene, unsigned index, std::vector<MeshPrep>& preps,
                             const char** reason) {
    MeshPrep& prep = preps[index];
    if (prep.checked) return prep;
    prep.checked = true;
    const aiMesh* mesh = scene.mMeshes[index];
    if (mesh == nullptr || mesh->mNumVertices == 0 || mesh->mVertices == nullptr || mesh->mFaces == nullptr)
        return prep;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices < 3) continue;
        if (face.mIndices == nullptr) {
            *reason = "face without indices";
            return prep;
        }
        for (unsigned c = 0; c < face.mNumIndices; ++c) {
            if (face.mIndices[c] >= mesh->mNumVertices) {
                *reason = "vertex index out of range";
                return prep;
            }
        }
        prep.triangles += face.mNumIndices - 2;
    }
    if (prep.triangles == 0) return prep;
    const aiVector3D* uv = mesh->mTextureCoords[0];
    std::unordered_map<VertexKey, uint32_t, VertexKeyHash> seen;
    seen.reserve(mesh->mNumVertices);
    prep.first_of.resize(mesh->mNumVertices);
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        const aiVector3D& p = mesh->mVertices[i];
        const aiVector3D n = mesh->mNormals ? mesh->mNormals[i] : aiVector3D();
        const aiVector3D t = uv ? uv[i] : aiVector3D();
        const VertexKey key{{float_bits(p.x), float_bits(p.y), float_bits(p.z), float_bits(n.x), float_bits(n.y),
                             float_bits(n.z), float_bits(t.x), float_bits(t.y)}};
        auto [at, fresh] = seen.emplace(key, uint32_t(prep.kept.size()));
        if (fresh) prep.kept.push_back(i);
        prep.first_of[i] = at->second;
    }
    prep.usable = true;
    return prep;
}

// A node in pre-order with what it inherits.
struct NodeVisit {
    const aiNode* node;
    int32_t parent; // entry index, -1 for the root
    Affine placement; // the node's whole transform, to Z-up
};

// Pre-order without recursion (a file may nest nodes deeply).
std::vector<NodeVisit> visit_nodes(const aiScene& scene, const Affine& frame) {
    std::vector<NodeVisit> order;
    std::vector<NodeVisit> stack;
    if (scene.mRootNode) stack.push_back({scene.mRootNode, -1, frame});
    while (!stack.empty()) {
        NodeVisit v = stack.back();
        stack.pop_back();
        v.placement = multiply(v.placement, affine_of(v.node->mTransformation));
        const int32_t self = int32_t(order.size());
        order.push_back(v);
        if (order.size() > kMaxElements) break; // turned away by count_scene
        // Children in file order, except that those named turret go first:
        // the barrel entry counts only after the turret entry, and files
        // without parenting (OBJ, or unparented objects) may list the barrel
        // first (Blender writes objects in name order).
        for (int pass = 0; pass < 2; ++pass) {
            for (unsigned c = v.node->mChildren ? v.node->mNumChildren : 0; c-- > 0;) {
                const aiNode* child = v.node->mChildren[c];
                if (child == nullptr) continue;
                const bool turret = std::strstr(child->mName.C_Str(), "turret") != nullptr;
                if (turret == (pass == 1)) stack.push_back({child, self, v.placement});
            }
        }
    }
    return order;
}

struct Tally {
    uint64_t meshes = 0, vertices = 0, triangles = 0;
};

// Counts what the nodes hold; false with a reason when a count is out of
// bounds or a face names a vertex its mesh does not have.
bool count_scene(const aiScene& scene, const std::vector<NodeVisit>& nodes, std::vector<MeshPrep>& preps,
                 Tally* tally, const char** reason) {
    if (nodes.size() > kMaxElements || scene.mNumMaterials > kMaxElements) {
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
            if (tally->vertices > kMaxElements || tally->triangles > kMaxElements) {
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
    TriangleLink* links;
    uint32_t next_link;
    bool use_materials;
    bool normals_wanted; // the format's normals are vertex normals (STL's are facet normals)
    PositionBox box;
};

// One model mesh from the triangle meshes of a node: positions placed by the
// node's transform, texture coordinates (the planar default of the 3DS
// reader where the file has none), triangles with their links and
// materials, smoothing groups from the normals.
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
                for (int c = 0; c < 3; ++c) {
                    TriangleLink* link = &fill.links[fill.next_link++];
                    link->triangle = t;
                    link->next = t->corner_vertices[c]->triangles;
                    t->corner_vertices[c]->triangles = link;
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
    console_print("\n%s file unreadable: %s ", mesh_format_name(format), one_line(without_tag(reason)).c_str());
}

} // namespace

MeshFormat mesh_format_of_name(const char* path) {
    const std::string name = path_name_part(path ? path : "");
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return MeshFormat::none;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "gltf" || ext == "glb") return MeshFormat::gltf;
    if (ext == "obj") return MeshFormat::obj;
    if (ext == "fbx") return MeshFormat::fbx;
    if (ext == "dae") return MeshFormat::collada;
    if (ext == "ply") return MeshFormat::ply;
    if (ext == "stl") return MeshFormat::stl;
    return MeshFormat::none;
}

MeshFormat mesh_format_of(const uint8_t* data, size_t size, const char* path) {
    // A 3DS main chunk is the 3DS reader's, whatever the file is called.
    if (size >= 2 && data[0] == 0x4D && data[1] == 0x4D) return MeshFormat::none;
    if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) return MeshFormat::gltf;
    if (size >= 18 && std::memcmp(data, "Kaydara FBX Binary", 18) == 0) return MeshFormat::fbx;
    if (size >= 4 && std::memcmp(data, "ply", 3) == 0 && (data[3] == '\n' || data[3] == '\r'))
        return MeshFormat::ply;
    return mesh_format_of_name(path);
}

const char* mesh_format_name(MeshFormat format) {
    switch (format) {
    case MeshFormat::gltf:
        return "glTF 2.0";
    case MeshFormat::obj:
        return "OBJ";
    case MeshFormat::fbx:
        return "FBX";
    case MeshFormat::collada:
        return "Collada";
    case MeshFormat::ply:
        return "PLY";
    case MeshFormat::stl:
        return "STL";
    case MeshFormat::none:
        break;
    }
    return "3DS";
}

bool read_mesh_model(const uint8_t* data, size_t size, const char* path, MeshFormat format, TextureCache* cache,
                     Model* model, ModelTransform& transform) {
    clear_model(model);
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

    if (format == MeshFormat::ply) {
        if (const char* fault = ply_header_fault(data, size)) {
            report_unreadable(format, fault);
            return false;
        }
    }
    Assimp::Importer importer;
    if (!keep_only_importer(importer, format)) {
        report_unreadable(format, "this assimp has no importer for it");
        return false;
    }
    importer.SetIOHandler(make_beside_model_io(path, data, size));
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_CAMERAS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);

    AssimpErrorLog log;
    start_assimp_error_log(&log);
    // Only the check of the scene's structure: triangles and shared vertices
    // are made here (see MeshPrep).
    const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    stop_assimp_error_log();
    if (scene == nullptr) {
        report_unreadable(format, importer.GetErrorString());
        return false;
    }
    // Errors assimp read past (a material library it could not find, say).
    for (size_t i = 0; i < log.errors.size() && i < 3; ++i)
        console_print("\n%s: %s ", mesh_format_name(format), one_line(without_tag(log.errors[i])).c_str());

    const std::vector<NodeVisit> nodes = visit_nodes(*scene, scene_frame(*scene, format));
    Tally tally;
    const char* reason = nullptr;
    std::vector<MeshPrep> preps(scene->mNumMeshes);
    if (!count_scene(*scene, nodes, preps, &tally, &reason)) {
        report_unreadable(format, reason);
        return false;
    }

    // Arrays as the 3DS reader lays them out (the links share the
    // triangles' block), so release_3ds_model releases them.
    const size_t triangle_bytes = size_t(tally.triangles) * (sizeof(Triangle) + 3 * sizeof(TriangleLink));
    model->triangles = static_cast<Triangle*>(checked_malloc(triangle_bytes));
    model->vertices = static_cast<Vertex*>(checked_malloc(size_t(tally.vertices) * sizeof(Vertex)));
    model->meshes = static_cast<Mesh*>(checked_malloc(size_t(tally.meshes) * sizeof(Mesh)));
    model->materials = static_cast<Material*>(checked_malloc(size_t(scene->mNumMaterials) * sizeof(Material)));
    model->hierarchy = static_cast<HierarchyEntry*>(checked_malloc(nodes.size() * sizeof(HierarchyEntry)));
    Model counted{};
    counted.vertex_count = uint32_t(tally.vertices);
    counted.triangle_count = uint32_t(tally.triangles);
    counted.mesh_count = uint32_t(tally.meshes);
    counted.material_count = scene->mNumMaterials;
    counted.hierarchy_count = uint32_t(nodes.size());
    print_counts(counted);

    const MeshMapSource maps{scene, path, cache, textures};
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        Material* m = &model->materials[model->material_count++];
        if (scene->mMaterials && scene->mMaterials[i]) {
            fill_mesh_material(*scene->mMaterials[i], maps, m);
        } else {
            fill_mesh_material(aiMaterial(), maps, m);
        }
    }

    Fill fill{model, reinterpret_cast<TriangleLink*>(model->triangles + tally.triangles), 0, use_materials,
              format != MeshFormat::stl, empty_position_box()};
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

    // The user's transform, about the centre of the placed positions when
    // the origin is to be estimated.
    set_transform_centre(&transform, fill.box);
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
