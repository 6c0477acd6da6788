// Fuzz target: the input is the settings file "BRICKCAST FE.ini". Every key
// the converter reads is read with the line reader or the profile reader and
// converted as the converter converts it; reading must stay within the
// 299-byte buffers whatever the lines hold (long lines, no line ends, lone
// carriage returns, zero bytes, duplicate keys).
#include <cstring>

#include "converter/driver/settings.h"
#include "converter/import/transforms.h"
#include "converter/voxel/compile_voxels.h"
#include "fuzz/fuzz_support.h"

namespace {

const char* const kLineKeys[] = {
    "source=",      "destination=", "voxel_resolution=", "model_scaler=", "flip_x=",
    "flip_y=",      "flip_z=",      "estimate_origin=",  "sgn=",          "materials=",
    "textures=",    "swap_xy=",     "swap_yz=",          "swap_zx=",      "enable_viewer=",
    "voxel_dot_distance=", "normals_palette_id=", "use_skybox=", "viewer_only=", "jdv=",
    "high_quality_voxelization=", "voxel_supersampling_level=",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input_file("BRICKCAST FE.ini", data, size);
    char value[kSettingsBuffer];
    for (const char* key : kLineKeys) {
        std::memset(value, 0x55, sizeof value);
        read_ini_value(key, value);
        // The value is always a terminated text within the buffer.
        if (std::memchr(value, 0, sizeof value) == nullptr) __builtin_trap();
        (void)ini_integer(value);
        (void)ini_real(value);
        (void)ini_low8(value);
    }
    for (const char* key : {"resolution", "skybox"}) {
        read_profile_value(key, value);
        if (std::memchr(value, 0, sizeof value) == nullptr) __builtin_trap();
    }
    (void)read_compile_settings();
    (void)read_model_transform();
    return 0;
}
