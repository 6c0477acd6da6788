// Map pictures of materials, shared by the model readers: the texture cache
// lookup, the search for a map's picture beside the model (BMP and TGA
// readers first, then the decoder), and the records made from a picture.
#pragma once

#include <cstdint>

#include "converter/import/reader_3ds.h"

// Puts the cached record of (map_name, kind) into the material's slot for
// kind and sets its bit; false when the cache has none.
bool place_cached_map(TextureCache* cache, Material* material, uint8_t kind, const char* map_name);

// The whole resolution of one map named in a model file: the cache, then the
// picture beside the model at source_path (the map's name with bmp, then tga
// for its extension; then the first file whose name starts with its base
// name; then its own file through the decoder), with the readers' console
// messages. A map whose picture is not found is ignored. Kinds: kMapTexture,
// kMapSpecular, kMapBump, kMapShininess, kMapNormal.
void resolve_map_file(TextureCache* cache, const char* source_path, Material* material, uint8_t kind,
                      const char* map_name);

// Makes the record of kind from a picture loaded elsewhere (a bump map
// becomes a DudvMap, a shininess map a GlossMap, both releasing the picture;
// the other kinds keep the picture itself), puts it into the material's slot
// and in front of the cache under map_name. Takes the picture over.
void keep_map_picture(TextureCache* cache, Material* material, uint8_t kind, const char* map_name,
                      TextureImage* image);
