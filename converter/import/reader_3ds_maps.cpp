// Map pictures of materials: the texture cache, the search for the picture
// file beside the model, the decoder for formats the readers do not take,
// and the records made from the picture.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/file_search.h"
#include "common/path_text.h"
#include "converter/driver/checked_alloc.h"
#include "converter/import/console_names.h"
#include "converter/import/material_maps.h"
#include "converter/import/pictures.h"
#include "converter/import/reader_3ds_state.h"

namespace {

void place_record(Material* m, uint8_t kind, const TextureCacheEntry& record) {
    switch (kind) {
    case kMapTexture:
        m->texture_map = record.image;
        break;
    case kMapSpecular:
        m->specular_map = record.image;
        break;
    case kMapBump:
        m->bump_map = record.dudvmap_p;
        break;
    case kMapShininess:
        m->gloss_map = record.glossmap_p;
        break;
    case kMapNormal:
        m->normal_map = record.image;
        break;
    }
    m->maps |= kind;
}

// What the readers left for the decoder: files they turned down for their
// form (a run-length TGA, say), which the decoder may read, and files they
// refused as damaged and have said so about, which nobody reads again.
struct ReaderVerdicts {
    std::vector<std::string> rejected;
    std::vector<std::string> refused;
};

bool listed(const std::vector<std::string>& files, const std::string& file) {
    return std::find(files.begin(), files.end(), file) != files.end();
}

// Map names are written by Windows tools, often in 8.3 upper case, while the
// files on disk may differ in letter case.
bool try_load(bool bmp, const std::string& path, TextureImage* image, ReaderVerdicts* verdicts) {
    std::string resolved = resolve_path_case(path);
    if (listed(verdicts->refused, resolved)) return false;
    PictureRead read = bmp ? read_bmp_picture(resolved.c_str(), image) : read_tga_picture(resolved.c_str(), image);
    if (read == PictureRead::unknown_format) verdicts->rejected.push_back(resolved);
    if (read == PictureRead::refused) verdicts->refused.push_back(resolved);
    return read == PictureRead::loaded;
}

// Loads the picture for a map: the name with its extension replaced by bmp,
// then tga; then the first file of the directory whose name starts with the
// base name and ends in .bmp, else .tga.
bool load_map_picture(const std::string& path, size_t dot, TextureImage* image, ReaderVerdicts* verdicts) {
    std::string base = path.substr(0, dot + 1);
    if (try_load(true, base + "bmp", image, verdicts)) return true;
    if (try_load(false, base + "tga", image, verdicts)) return true;

    std::string directory = path_directory_part(path);
    std::string stem = path.substr(0, dot);
    std::string found;
    if (find_first_file((stem + "*.bmp").c_str(), &found))
        return try_load(true, directory + found, image, verdicts);
    if (find_first_file((stem + "*.tga").c_str(), &found))
        return try_load(false, directory + found, image, verdicts);
    return false;
}

// Where the two readers end without a picture, the decoder reads the map's
// own file (a JPEG or PNG name, say), then each file a reader turned down for
// its form (a run-length TGA found under the map's base name, say). Its
// outcome is said once: the first file it reads, or else why the first file
// there could not be read; nothing more when there is no file at all (the
// readers have said "not found").
bool load_map_by_decoder(const std::string& path, const ReaderVerdicts& verdicts, TextureImage* image) {
    std::vector<std::string> tried;
    const std::string own = resolve_path_case(path);
    if (!listed(verdicts.refused, own)) tried.push_back(own);
    for (const std::string& file : verdicts.rejected)
        if (!listed(tried, file)) tried.push_back(file);
    std::string first_failure;
    for (const std::string& file : tried) {
        DecoderFailure failure;
        const char* format = load_picture_by_decoder(file.c_str(), image, &failure);
        if (format == nullptr) {
            if (first_failure.empty() && !failure.missing) first_failure = failure.reason;
            continue;
        }
        const std::string name = path_name_part(file);
        console_print("read ");
        console_name(name.data(), name.size());
        console_print(" as %s ", format);
        return true;
    }
    if (!first_failure.empty()) {
        console_name(first_failure.data(), first_failure.size());
        console_print(" ");
    }
    return false;
}

} // namespace

void resolve_map(ReaderState* s, const char* map_name) {
    uint8_t kind = s->mapstatus;
    // A map name met outside the four map blocks has no slot to fill.
    if (kind != kMapTexture && kind != kMapSpecular && kind != kMapBump && kind != kMapShininess) return;
    resolve_map_file(s->cache, s->source_path, s->material, kind, map_name);
}

bool place_cached_map(TextureCache* cache, Material* material, uint8_t kind, const char* map_name) {
    for (TextureCacheEntry* e = cache->head; e; e = e->next) {
        if (e->kind == kind && std::strcmp(e->name, map_name) == 0) {
            place_record(material, kind, *e);
            return true;
        }
    }
    return false;
}

void resolve_map_file(TextureCache* cache, const char* source_path, Material* material, uint8_t kind,
                      const char* map_name) {
    if (place_cached_map(cache, material, kind, map_name)) return;

    std::string path = path_directory_part(source_path) + map_name;
    // The extension is looked for in the map's own file name: a dot in a
    // directory name is no extension. A name without one is not looked for
    // under other extensions.
    size_t name_start = last_path_separator(path);
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    size_t dot = path.rfind('.');
    bool has_extension = dot != std::string::npos && dot >= name_start;

    TextureImage* image = static_cast<TextureImage*>(checked_malloc(sizeof(TextureImage)));
    std::memset(image, 0, sizeof *image);
    ReaderVerdicts verdicts;
    if (!(has_extension && load_map_picture(path, dot, image, &verdicts)) &&
        !load_map_by_decoder(path, verdicts, image)) {
        std::free(image);
        return;
    }
    keep_map_picture(cache, material, kind, map_name, image);
}

void keep_map_picture(TextureCache* cache, Material* material, uint8_t kind, const char* map_name,
                      TextureImage* image) {
    TextureCacheEntry record{};
    if (kind == kMapBump) {
        DudvMap* dudvmap_p = static_cast<DudvMap*>(checked_malloc(sizeof(DudvMap)));
        std::memset(dudvmap_p, 0, sizeof *dudvmap_p);
        make_dudv_map(image, dudvmap_p);
        std::free(image->pixels);
        std::free(image);
        record.dudvmap_p = dudvmap_p;
    } else if (kind == kMapShininess) {
        GlossMap* glossmap_p = static_cast<GlossMap*>(checked_malloc(sizeof(GlossMap)));
        std::memset(glossmap_p, 0, sizeof *glossmap_p);
        make_gloss_map(image, glossmap_p);
        std::free(image->pixels);
        std::free(image);
        record.glossmap_p = glossmap_p;
    } else {
        record.image = image;
    }
    place_record(material, kind, record);

    TextureCacheEntry* entry = static_cast<TextureCacheEntry*>(checked_malloc(sizeof(TextureCacheEntry)));
    size_t length = std::strlen(map_name);
    entry->name = static_cast<char*>(checked_malloc(length + 1));
    std::memcpy(entry->name, map_name, length + 1);
    entry->kind = kind;
    entry->image = record.image; // the union's one pointer, whatever its kind
    entry->next = cache->head;
    cache->head = entry;
}

void release_cache_entries(TextureCache* cache, TextureCacheEntry* keep) {
    TextureCacheEntry* e = cache->head;
    while (e && e != keep) {
        TextureCacheEntry* next = e->next;
        if (e->kind == kMapBump) {
            std::free(e->dudvmap_p->pixels);
            std::free(e->dudvmap_p);
        } else if (e->kind == kMapShininess) {
            std::free(e->glossmap_p->pixels);
            std::free(e->glossmap_p);
        } else {
            std::free(e->image->pixels);
            std::free(e->image);
        }
        std::free(e->name);
        std::free(e);
        e = next;
    }
    cache->head = keep;
}
