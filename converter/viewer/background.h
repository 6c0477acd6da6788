// What a beam that leaves the scene sees: a skybox read from six TGA faces,
// or, without one, generated picture B wrapped around the viewer as a
// panorama.
//
// Skybox faces are named from one face's path by replacing the two
// characters before the first '.' of its file name with ft, rt, up, bk, lf
// and dn (clouds_ft.tga gives clouds_rt.tga, ...). Faces are sampled
// bilinearly with clamping at the edges (no wrap).
#pragma once

#include <cstdint>

#include "converter/driver/vector_math.h"
#include "converter/import/model.h"

constexpr int kSkyboxFaces = 6;

struct Background {
    uint8_t skybox_loaded;              // 1: the six faces are used
    TextureImage faces[kSkyboxFaces];   // ft, rt, up, bk, lf, dn
    TextureImage* panorama;             // picture B, when there is no skybox
};

// The position of the first '.' of path's file name part when at least two
// characters of the name stand before it (those two name the face); -1 when
// the path cannot name the six faces.
int skybox_dot_position(const char* path);

// The six face paths: path with the two characters before `dot` replaced.
// out must hold strlen(path) + 1 bytes.
void skybox_face_path(const char* path, int dot, int face, char* out);

// Reads the six faces with the TGA reader (which prints its own message on a
// failure). False, with nothing kept, when any face fails.
bool load_skybox(const char* path, int dot, Background& background);

// Viewer start: with `use_skybox` set and a `skybox` path that opens and can
// name the faces, the skybox; otherwise the panorama of picture B.
void choose_background(Background& background, TextureImage* picture_b);

// Red, green, blue (0..255) in the world beam direction d.
Vec3 background_colour(Background& background, const Vec3& d);

// The clamping sampler of skybox faces at (tmx, tmy) in 0..1.
Vec3 sample_clamped_texture(TextureImage* image, double tmx, double tmy);
