/*
 * Decides at viewer start which background a beam leaving the scene sees, then colours beams from
 * it. choose_background resets the record and loads the six skybox faces only when the setting,
 * the path's shape and an opening probe all allow it. Otherwise background_colour reads picture B
 * through the beam's angles. With a skybox it reads the cube face that the beam's largest
 * component points at, through a sampler that keeps a one-texel-square cache inside each face.
 */
#include "converter/viewer/background.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/regular_file.h"
#include "converter/driver/settings.h"
#include "converter/import/pictures.h"
#include "converter/viewer/camera.h"
#include "converter/voxel/surface_sampling.h"

namespace {

const char* const kFaceNames[kSkyboxFaces] = {"ft", "rt", "up", "bk", "lf", "dn"};

// One axis of the clamping sampler: f := size x c - 0.5, 0 when below;
// the next texel is the same one at the far edge.
void clamp_axis(double c, uint32_t size, uint32_t& i, uint32_t& next, double& a) {
    // With size 4: c = 0.5 gives f = 1.5, texel 1, weight 0.5 toward texel 2. c = 1 gives f = 3.5,
    // texel 3 blended with itself, so the far edge clamps. The negated test also sends a NaN
    // coordinate to texel 0.
    double f = size * c - 0.5;
    if (!(f >= 0.0)) {
        f = 0.0;
    }
    i = f < size - 1.0 ? static_cast<uint32_t>(f) : size - 1;
    a = f - i;
    if (a > 1.0) {
        a = 1.0; // only past the far edge, which a unit direction never reaches
    }
    next = i + 1 == size ? i : i + 1;
}

} // namespace

// The name starts after the last '/' or '\\', so a dot in a directory is ignored. The offset
// counts from the start of path: "sky/a_ft.tga" gives 8, and characters 6 and 7 are replaced.
int skybox_dot_position(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr || dot - name < 2) {
        return -1;
    }
    return static_cast<int>(dot - path);
}

void skybox_face_path(const char* path, int dot, int face, char* out) {
    std::strcpy(out, path);
    out[dot - 2] = kFaceNames[face][0];
    out[dot - 1] = kFaceNames[face][1];
}

bool load_skybox(const char* path, int dot, Background& background) {
    char* face_path = static_cast<char*>(std::malloc(std::strlen(path) + 1));
    if (face_path == nullptr) {
        return false;
    }
    int loaded = 0;
    for (; loaded < kSkyboxFaces; ++loaded) {
        TextureImage& face = background.faces[loaded];
        face = TextureImage{};
        skybox_face_path(path, dot, loaded, face_path);
        if (!load_tga(face_path, &face)) {
            break;
        }
        // Makes the first sample of the face fill its cache.
        face.cached_offset = kNoCachedTexel;
    }
    std::free(face_path);
    if (loaded < kSkyboxFaces) {
        // A face that failed must never be sampled: drop the set.
        for (int i = 0; i < loaded; ++i) {
            std::free(background.faces[i].pixels);
            background.faces[i] = TextureImage{};
        }
        return false;
    }
    return true;
}

void choose_background(Background& background, TextureImage* picture_b) {
    background.skybox_loaded = 0;
    background.panorama = picture_b;
    char value[kSettingsBuffer];
    read_ini_value("use_skybox=", value);
    if (ini_integer(value) == 0) {
        return;
    }
    read_profile_value("skybox", value);
    const int dot = skybox_dot_position(value);
    if (dot < 0) {
        return;
    }
    // The path as written is only tested for opening; a FIFO or device is
    // no picture (and a FIFO would block the open).
    RegularFile probe = open_regular_file(value);
    if (probe.file == nullptr) {
        return;
    }
    std::fclose(probe.file);
    background.skybox_loaded = load_skybox(value, dot, background) ? 1 : 0;
}

Vec3 sample_clamped_texture(TextureImage* image, double tmx, double tmy) {
    uint32_t ix, nx, iy, ny;
    double ax, ay;
    clamp_axis(tmx, image->width, ix, nx, ax);
    clamp_axis(tmy, image->height, iy, ny, ay);
    // Rows are row_stride apart: the same as shifting by stride_shift for
    // the power-of-two widths skybox faces are made with, and right for others.
    const uint32_t stride = image->row_stride;
    // Keyed on the top-left texel only: ix and iy fix nx and ny, so one offset means one square of
    // four texels, while ax and ay still change per call.
    const uint32_t offset = iy * stride + ix * 4;
    if (offset != image->cached_offset) {
        image->cached_offset = offset;
        const uint8_t* k00 = image->pixels + offset;
        const uint8_t* k10 = image->pixels + iy * stride + nx * 4;
        const uint8_t* k01 = image->pixels + ny * stride + ix * 4;
        const uint8_t* k11 = image->pixels + ny * stride + nx * 4;
        for (int c = 0; c < 3; ++c) {
            // Texels are four bytes with red in byte 2, so channel 0 (x, red) reads byte 2 and
            // blue reads byte 0.
            const int byte = 2 - c;
            const int xd = k10[byte] - k00[byte];
            // Corner plus differences make the blend t0 + t1 ax + (t2 + t3 ax) ay. The differences
            // span -510..510, which fits int16.
            image->cache[c][0] = static_cast<int16_t>(k00[byte]);
            image->cache[c][1] = static_cast<int16_t>(xd);
            image->cache[c][2] = static_cast<int16_t>(k01[byte] - k00[byte]);
            image->cache[c][3] = static_cast<int16_t>(k11[byte] - k01[byte] - xd);
        }
    }
    Vec3 out;
    double* channel = &out.x;
    for (int c = 0; c < 3; ++c) {
        const int16_t* t = image->cache[c];
        channel[c] = t[0] + t[1] * ax + (t[2] + t[3] * ax) * ay;
    }
    return out;
}

Vec3 background_colour(Background& background, const Vec3& d) {
    if (background.skybox_loaded == 0) {
        double hangle, vangle;
        vector_angles(d.x, d.y, d.z, hangle, vangle);
        // Maps hangle -pi..pi to tmx 0..1 and vangle -pi/2..pi/2 to tmy 0..1. A beam straight
        // forward reads (0.5, 0.5).
        const double tmx = (hangle * 0.318309886 + 1.0) * 0.5;
        const double tmy = vangle * 0.318309886 + 0.5;
        return sample_colour_texture(background.panorama, tmx, tmy);
    }
    const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int axis;
    // Takes the largest absolute component, with ties going to z and then y: |x| = |z| > |y| takes
    // z, and |x| = |y| > |z| takes y.
    if ((ax <= ay && ay <= az) || (ax > ay && ax <= az)) {
        axis = 2;
    } else if (ax <= ay && ay > az) {
        axis = 1;
    } else {
        axis = 0;
    }
    int face;
    double tmx, tmy;
    if (axis == 0) {
        // Dividing by m, the largest component, keeps each ratio in -1..1 and each coordinate in
        // 0..1. The sign terms mirror the negative faces. d = (1, 0, 0) reads the centre of face
        // 0.
        const double m = d.x;
        face = m > 0.0 ? 0 : 3;
        tmx = -0.5 * d.y / m + 0.5;
        tmy = (m > 0.0 ? 0.5 : -0.5) * d.z / m + 0.5;
    } else if (axis == 1) {
        const double m = d.y;
        face = m > 0.0 ? 1 : 4;
        tmx = 0.5 * d.x / m + 0.5;
        tmy = (m > 0.0 ? 0.5 : -0.5) * d.z / m + 0.5;
    } else {
        const double m = d.z;
        face = m > 0.0 ? 2 : 5;
        tmx = (m > 0.0 ? 0.5 : -0.5) * d.x / m + 0.5;
        tmy = -0.5 * d.y / m + 0.5;
    }
    return sample_clamped_texture(&background.faces[face], tmx, tmy);
}
