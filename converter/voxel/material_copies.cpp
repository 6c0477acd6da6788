/*
 * Keeps copies of materials, keyed by the shared material's address, so each copy's map records
 * carry a texel cache of their own. own_material tries the last copy returned, then scans the
 * list, and only then makes a new copy.
 */
#include "converter/voxel/material_copies.h"

#include <cstdlib>

#include "converter/driver/checked_alloc.h"
#include "converter/voxel/surface_sampling.h"

namespace {

template <typename Map> Map* copy_map(Map* shared, Map& own) {
    if (shared == nullptr) {
        return nullptr;
    }
    own = *shared;
    // The copy starts with no cached texel, so its first sample reads its own texels.
    own.cached_offset = kNoCachedTexel;
    return &own;
}

} // namespace

void init_material_copies(MaterialCopies& copies) {
    copies = MaterialCopies{};
}

void free_material_copies(MaterialCopies& copies) {
    for (uint32_t i = 0; i < copies.count; ++i) {
        std::free(copies.copies[i]);
    }
    std::free(copies.copies);
    copies = MaterialCopies{};
}

Material& own_material(MaterialCopies& copies, const Material& shared) {
    // Repeated asks for one material skip the linear scan.
    if (copies.last != nullptr && copies.last->shared == &shared) {
        return copies.last->copy;
    }
    for (uint32_t i = 0; i < copies.count; ++i) {
        if (copies.copies[i]->shared == &shared) {
            copies.last = copies.copies[i];
            return copies.last->copy;
        }
    }
    if (copies.count == copies.capacity) {
        copies.capacity = copies.capacity > 0 ? 2 * copies.capacity : 8;
        copies.copies =
            static_cast<MaterialCopy**>(checked_realloc(copies.copies, copies.capacity * sizeof(MaterialCopy*)));
    }
    // Each copy lives in its own block, so references handed out stay valid when the pointer array
    // is reallocated.
    auto* c = static_cast<MaterialCopy*>(checked_malloc(sizeof(MaterialCopy)));
    *c = MaterialCopy{};
    c->shared = &shared;
    // The whole-struct copy still points at the shared maps; each map present is then pointed at
    // the copy's own record, and an absent map stays null.
    c->copy = shared;
    c->copy.texture_map = copy_map(shared.texture_map, c->texture);
    c->copy.specular_map = copy_map(shared.specular_map, c->specular);
    c->copy.normal_map = copy_map(shared.normal_map, c->normal);
    c->copy.gloss_map = copy_map(shared.gloss_map, c->gloss);
    c->copy.bump_map = copy_map(shared.bump_map, c->bump);
    copies.copies[copies.count++] = c;
    copies.last = c;
    return c->copy;
}
