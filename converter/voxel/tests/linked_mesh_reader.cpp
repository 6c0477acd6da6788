// The tests read glTF, OBJ, FBX, Collada, PLY and STL models in-process, with the
// reader's code linked in rather than through the module.
#include "converter/import/mesh_module_load.h"

namespace {

const bool linked = (use_linked_mesh_reader(brickcast_meshes_read), true);

} // namespace
