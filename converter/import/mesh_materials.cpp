/*
 * Turns one assimp material into the converter's Material. The name is copied and echoed, the
 * default material is laid down, and then colours and numbers found under assimp keys overwrite
 * its fields, each clamped by unit. Map textures are then taken once per kind. load_map tries the
 * converter's cache first, then a picture embedded in the scene, then a file name kept inside the
 * model's folder, and hands every picture to the MeshMapCalls the converter supplied.
 */
#include "converter/import/mesh_materials.h"

#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/texture.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"
#include "converter/driver/checked_alloc.h"
#include "converter/import/console_names.h"
#include "converter/import/material_defaults.h"
#include "converter/import/mesh_module.h"
#include "converter/import/picture_file.h"

namespace {

char* copy_text(const char* text, size_t length) {
    // The extra byte holds the terminator, so an empty name still gets a one-byte "" rather than
    // no string.
    char* copy = static_cast<char*>(checked_malloc(length + 1));
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

double unit(double value) {
    // NaN fails value == value and so becomes 0, as negatives do. unit(1.7) is 1 and unit(-0.2) is
    // 0.
    return value < 0.0 || !(value == value) ? 0.0 : value > 1.0 ? 1.0 : value;
}

bool colour_of(const aiMaterial& m, const char* key, unsigned type, unsigned index, double rgb[3]) {
    aiColor4D c;
    if (m.Get(key, type, index, c) != AI_SUCCESS) return false;
    rgb[0] = unit(c.r);
    rgb[1] = unit(c.g);
    rgb[2] = unit(c.b);
    return true;
}

bool number_of(const aiMaterial& m, const char* key, unsigned type, unsigned index, double* value) {
    float f;
    // A key that is present but holds infinity or NaN counts as absent, so the field keeps its
    // default.
    if (m.Get(key, type, index, f) != AI_SUCCESS || !std::isfinite(f)) return false;
    *value = f;
    return true;
}

// %XX escapes of a URI (glTF names its pictures by URI: "my%20map.png").
std::string unescape_uri(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        // Only a % followed by two hex digits is decoded: "my%20map.png" gives "my map.png", while
        // "100%" and "%zz" stay as written.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A picture named by the model is looked for inside the model's folder only:
// a name that is absolute, climbs out with "..", or names a URL is refused.
// Backslashes (Windows tools) become slashes.
bool map_name_inside_folder(std::string& name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    // find(':') == 1 refuses a drive-letter name such as "C:/maps/a.png". Backslashes are turned
    // to slashes before these checks, so "..\x" is caught by the segment walk.
    if (name.empty() || name[0] == '/' || name.find("://") != std::string::npos || name.find(':') == 1)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return name.back() != '/';
}

// An embedded picture: compressed (mHeight 0: mWidth bytes of a JPEG or PNG
// file, say) through the decoder, or raw texels (blue, green, red, alpha, top
// row first).
bool decode_embedded(const MeshMapCalls& calls, const aiTexture& texture, TextureImage* image) {
    if (texture.pcData == nullptr) return false;
    if (texture.mHeight == 0) {
        return calls.decode_picture(reinterpret_cast<const uint8_t*>(texture.pcData), texture.mWidth, image,
                                    nullptr) != nullptr;
    }
    const unsigned width = texture.mWidth, height = texture.mHeight;
    // The height must fit image->height's 16 bits. The width limit is left to
    // picture_size_supported.
    if (!picture_size_supported(width, height) || height > 0xFFFF) return false;
    uint8_t* pixels = static_cast<uint8_t*>(checked_malloc(size_t(width) * height * 4));
    for (unsigned r = 0; r < height; ++r) {
        // Output row r takes source row height - 1 - r, flipping the picture vertically: with
        // height 4, row 0 comes from source row 3.
        const aiTexel* from = texture.pcData + size_t(height - 1 - r) * width;
        uint8_t* to = pixels + size_t(r) * width * 4;
        for (unsigned x = 0; x < width; ++x) {
            to[4 * x] = from[x].b;
            to[4 * x + 1] = from[x].g;
            to[4 * x + 2] = from[x].r;
            to[4 * x + 3] = 0;
        }
    }
    image->pixels = pixels;
    image->width = uint16_t(width);
    image->height = uint16_t(height);
    image->row_stride = uint16_t(width * 4);
    uint8_t shift = 0;
    // stride_shift ends as the largest s with 2^s <= row_stride. Width 3 gives stride 12 and shift
    // 3; width 64 gives stride 256 and shift 8.
    while ((2u << shift) <= image->row_stride)
        ++shift;
    image->stride_shift = shift;
    return true;
}

void load_map(const MeshMapSource& maps, Material* material, uint8_t kind, const char* path) {
    // The name is echoed before any test, so a map is listed even when textures are off or it
    // cannot be loaded.
    console_name(path, std::strlen(path) + 1);
    if (!maps.textures) return;
    if (maps.calls->place_cached_map(maps.cache, material, kind, path)) return;
    if (const aiTexture* embedded = maps.scene->GetEmbeddedTexture(path)) {
        // The record is zeroed so the fields decode_embedded does not set start at zero. On
        // failure only the record itself is freed.
        TextureImage* image = static_cast<TextureImage*>(checked_malloc(sizeof(TextureImage)));
        std::memset(image, 0, sizeof *image);
        if (!decode_embedded(*maps.calls, *embedded, image)) {
            std::free(image);
            console_print("embedded picture ");
            console_name(path, std::strlen(path));
            console_print(" not decoded ");
            return;
        }
        maps.calls->keep_map_picture(maps.cache, material, kind, path, image);
        return;
    }
    std::string name = unescape_uri(path);
    if (!map_name_inside_folder(name)) {
        console_print("map outside the model's folder ignored ");
        return;
    }
    maps.calls->resolve_map_file(maps.cache, maps.source_path, material, kind, name.c_str());
}

bool texture_path(const aiMaterial& m, aiTextureType type, aiString* path) {
    return m.GetTextureCount(type) > 0 && m.GetTexture(type, 0, path) == AI_SUCCESS && path->length > 0;
}

} // namespace

void fill_mesh_material(const aiMaterial& source, const MeshMapSource& maps, Material* m) {
    aiString name;
    if (source.Get(AI_MATKEY_NAME, name) != AI_SUCCESS) name.Set("");
    m->name = copy_text(name.C_Str(), name.length);
    console_name(m->name, std::strlen(m->name) + 1);

    set_default_material(m);

    double base[3];
    // The glTF base colour is read first, and the diffuse colour only when it is missing. A
    // component of 0.5 gives a diffuse of 127.5.
    bool has_base =
        colour_of(source, AI_MATKEY_BASE_COLOR, base) || colour_of(source, AI_MATKEY_COLOR_DIFFUSE, base);
    if (has_base)
        for (int c = 0; c < 3; ++c)
            m->diffuse[c] = base[c] * 255.0;

    double specular[3], value;
    if (colour_of(source, AI_MATKEY_COLOR_SPECULAR, specular)) {
        double strength = 1.0;
        // The strength is clamped to 0..1, so it can only dim the specular colour, never brighten
        // it.
        if (number_of(source, AI_MATKEY_SHININESS_STRENGTH, &value)) strength = unit(value);
        for (int c = 0; c < 3; ++c)
            m->specular[c] = specular[c] * strength;
    } else if (number_of(source, AI_MATKEY_METALLIC_FACTOR, &value)) {
        const double metallic = unit(value);
        for (int c = 0; c < 3; ++c)
            m->specular[c] = 0.33 * (1.0 - metallic) + (has_base ? base[c] : 0.33) * metallic;
    }

    if (number_of(source, AI_MATKEY_ROUGHNESS_FACTOR, &value)) {
        m->glossiness = 1.0 - unit(value);
    } else if (number_of(source, AI_MATKEY_GLOSSINESS_FACTOR, &value)) {
        m->glossiness = unit(value);
    } else if (number_of(source, AI_MATKEY_SHININESS, &value)) {
        // Shininess 250 gives sqrt(0.25) = 0.5, 1000 or more gives 1, and zero or less gives 0.
        m->glossiness = value > 0.0 ? unit(std::sqrt(value / 1000.0)) : 0.0;
    }

    struct MapKind {
        aiTextureType type;
        uint8_t kind;
    };
    static const MapKind kinds[] = {
        {aiTextureType_BASE_COLOR, kMapTexture}, {aiTextureType_DIFFUSE, kMapTexture},
        {aiTextureType_SPECULAR, kMapSpecular},  {aiTextureType_SHININESS, kMapShininess},
        {aiTextureType_HEIGHT, kMapBump},        {aiTextureType_NORMALS, kMapNormal},
    };
    // glTF names its base-colour picture as the diffuse one too: each kind
    // of map is looked for once.
    uint8_t tried = 0;
    // tried keeps the kinds already taken as bits, so each kMap value must be its own bit. A kind
    // is marked only when a path was found, so DIFFUSE still loads when BASE_COLOR has none.
    for (const MapKind& k : kinds) {
        aiString path;
        if ((tried & k.kind) != 0 || !texture_path(source, k.type, &path)) continue;
        tried |= k.kind;
        load_map(maps, m, k.kind, path.C_Str());
    }
}
