// A thread's own copies of the model's materials and their map records.
// The map samplers keep the last texel block inside the map record, so two
// threads must not sample one record; a copy shares the pixels and has a
// cache of its own, and since the cache only ever saves recomputing the same
// numbers, a copy samples exactly what the shared record does.
#pragma once

#include <cstdint>

#include "converter/import/model.h"

struct MaterialCopy {
    const Material* shared;
    Material copy;
    TextureImage texture, specular, normal;
    GlossMap gloss;
    DudvMap bump;
};

struct MaterialCopies {
    MaterialCopy** copies; // made as they are asked for
    uint32_t count, capacity;
    MaterialCopy* last;
};

void init_material_copies(MaterialCopies& copies);
void free_material_copies(MaterialCopies& copies);

// The thread's copy of a material (made the first time it is asked for).
Material& own_material(MaterialCopies& copies, const Material& shared);
