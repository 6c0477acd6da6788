/*
 * Decides which of the formats read through assimp a model is in: first from its leading bytes,
 * then from its file name's extension. It also names a format for the console. mesh_format_of
 * returns none for a 3DS main chunk so that file stays with the 3DS reader, and mesh_format_name
 * prints none as "3DS".
 */
#include <cctype>
#include <cstring>
#include <string>

#include "common/path_text.h"
#include "converter/import/reader_mesh_formats.h"

MeshFormat mesh_format_of_name(const char* path) {
    const std::string name = path_name_part(path ? path : "");
    // Only the last dot counts, so "scene.v2.GLB" gives "GLB", which is lowered to "glb" and so is
    // glTF. A name with no dot at all is none.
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
    // The signature line must end right after "ply", so a file starting "ply " or "plyx" falls
    // through to the extension test.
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
