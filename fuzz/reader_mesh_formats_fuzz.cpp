// Fuzz target: the reader of glTF, OBJ, FBX, Collada, PLY and STL models
// (assimp with only the one importer of the format), as load_3ds hands a
// file to it. The first byte chooses the format, the rest is the file. The
// fuzz folder's small pictures (a.bmp, b.tga) may be named as maps, and files
// the model names are looked for there only.
#include <cstdlib>
#include <string>

#include "converter/import/mesh_module_load.h"
#include "converter/import/reader_mesh_formats.h"
#include "fuzz/fuzz_support.h"

// The model's records are kept for the whole run by design; the few blocks
// that only a whole-process end releases are not leaks worth reporting.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        // The reader's code is linked in (and instrumented), not opened as the module.
        use_linked_mesh_reader(brickcast_meshes_read);
        // 2 x 2, 24 bits.
        static const uint8_t bmp[54 + 16] = {
            'B', 'M', 70, 0, 0,  0, 0, 0, 0, 0,   54,  0,  0, 0, 40, 0,  0,  0, 2, 0, 0, 0, 2, 0,
            0,   0,   1,  0, 24, 0, 0, 0, 0, 0,   16,  0,  0, 0, 0,  0,  0,  0, 0, 0, 0, 0, 0, 0,
            0,   0,   0,  0, 0,  0, 1, 2, 3, 200, 100, 50, 0, 0, 90, 80, 70, 0, 0, 0, 0, 0};
        static const uint8_t tga[18 + 12] = {0, 0,  2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2,   0, 2,
                                             0, 24, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 255, 0, 128};
        fuzz_input_file("a.bmp", bmp, sizeof bmp);
        fuzz_input_file("b.tga", tga, sizeof tga);
        return fuzz_folder();
    }();
    if (size < 1) return 0;
    static const MeshFormat formats[6] = {MeshFormat::gltf,    MeshFormat::obj, MeshFormat::fbx,
                                          MeshFormat::collada, MeshFormat::ply, MeshFormat::stl};
    static const char* const names[6] = {"/model.gltf", "/model.obj", "/model.fbx",
                                         "/model.dae",  "/model.ply", "/model.stl"};
    const int which = data[0] % 6;
    const std::string path = folder + names[which];
    Model model{};
    TextureCache cache{};
    if (load_mesh_model_from_memory(data + 1, size - 1, path.c_str(), formats[which], &cache, &model))
        release_3ds_model(&model, &cache);
    return 0;
}
