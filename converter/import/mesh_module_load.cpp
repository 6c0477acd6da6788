/*
 * Finds the mesh reader's entry point. An entry set by use_linked_mesh_reader wins; otherwise the
 * module is opened with dlopen and its brickcast_meshes_read symbol looked up. The outcome, entry
 * or failure text, is kept in a function-local static filled under std::call_once. Concurrent
 * first callers therefore wait for a single load, and a failed load is not retried.
 */
#include "converter/import/mesh_module_load.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

#include "common/module_path.h"

namespace {

MeshReadEntry linked_entry = nullptr;

struct LoadedModule {
    MeshReadEntry entry = nullptr;
    std::string failure;
};

LoadedModule load_module() {
    LoadedModule loaded;
    const std::string dir = program_directory();
    // Tried in order: beside the program first, then in ../lib/brickcast/ relative to it. The
    // first file that has the entry wins.
    const std::string paths[2] = {dir + kMeshModuleName, dir + "../lib/brickcast/" + kMeshModuleName};
    std::string first_present, last;
    for (const std::string& path : paths) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            last = error ? error : path + ": not loaded";
            // A module that is there but cannot be loaded (its assimp missing,
            // say) is the one to report, not a folder that has none.
            if (first_present.empty() && access(path.c_str(), F_OK) == 0) first_present = last;
            continue;
        }
        void* entry = dlsym(handle, "brickcast_meshes_read");
        if (entry) {
            loaded.entry = reinterpret_cast<MeshReadEntry>(entry);
            return loaded;
        }
        last = path + ": no entry brickcast_meshes_read";
        if (first_present.empty()) first_present = last;
        dlclose(handle);
    }
    // When no module is usable, the reason given is that of the first file that exists, else the
    // last loader message.
    loaded.failure = first_present.empty() ? last : first_present;
    return loaded;
}

} // namespace

void use_linked_mesh_reader(MeshReadEntry entry) {
    linked_entry = entry;
}

MeshReadEntry mesh_reader_entry(std::string* why) {
    if (linked_entry) return linked_entry;
    static LoadedModule module;
    static std::once_flag once;
    std::call_once(once, [] { module = load_module(); });
    if (!module.entry && why) *why = module.failure;
    return module.entry;
}
