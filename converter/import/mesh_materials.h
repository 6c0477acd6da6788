// Materials of models read with assimp, mapped onto the converter's Material
// record (see fill_mesh_material for how each field is found).
#pragma once

#include "converter/import/model.h"
#include "converter/import/reader_3ds.h"

struct MeshMapCalls;
struct aiMaterial;
struct aiScene;

// Where a material's map pictures come from.
struct MeshMapSource {
    const aiScene* scene;    // its embedded pictures (GLB, FBX)
    const char* source_path; // the model file: pictures named by file are looked for beside it
    TextureCache* cache;
    bool textures;             // the textures setting: maps are loaded only when it is on
    const MeshMapCalls* calls; // the converter's picture cache and decoder
};

// Fills material from the file's material; name gets a copy of its name
// (allocated with checked_malloc; the caller has echoed nothing yet: this
// echoes the name and the map names as the 3DS reader does).
//
// - diffuse (0 to 255): the base colour (glTF), else the diffuse colour, x 255;
// - specular (0 to 1): the specular colour times the shininess strength where
//   the file has them (OBJ Ks, FBX, Collada, glTF's specular-glossiness); for a
//   metal-roughness material (glTF) the grey 0.33 of the default material
//   blended toward the base colour by the metallic factor;
// - glossiness (0 to 1): 1 - roughness (glTF), else the glossiness factor,
//   else sqrt(shininess exponent / 1000) (Blender writes Ns = (1 - roughness)^2
//   x 1000), capped at 1;
// - maps: the base-colour or diffuse texture as texture map, the specular
//   and shininess textures, a height (bump) texture as bump map and a normal
//   texture as normal map; pictures embedded in the file are decoded from
//   memory, the others found beside the model as 3DS maps are.
// A field the file does not give keeps the converter's default material's
// value (diffuse 127, specular 0.33, glossiness 0.5).
void fill_mesh_material(const aiMaterial& source, const MeshMapSource& maps, Material* material);
