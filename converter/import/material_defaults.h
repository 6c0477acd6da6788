// The converter's default material: what a material block without its
// diffuse, specular or shininess chunk, or a material of another model format
// before its own values, looks like. Every reader starts its materials here.
#pragma once

#include "converter/import/model.h"

// Every field but the name: no maps, mid-grey diffuse, faint specular.
inline void set_default_material(Material* m) {
    m->maps = 0;
    m->texture_map = m->specular_map = m->normal_map = nullptr;
    m->bump_map = nullptr;
    m->gloss_map = nullptr;
    m->texture_amount = m->specular_amount = m->gloss_amount = 1.0;
    m->bump_strength = 1.0;
    m->glossiness = 0.5;
    m->diffuse[0] = m->diffuse[1] = m->diffuse[2] = 127.0;
    m->specular[0] = m->specular[1] = m->specular[2] = 0.33;
    m->bump_spannings_normalized = 0;
    m->normalmap_spannings_normalized = 1;
    m->needs_unnormalized_spannings = 0;
    m->needs_normalized_spannings = 0;
}
