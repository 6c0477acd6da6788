// Fuzz target: a VXL file and an HVA file as vxlview takes them (read, checked
// against each other), then placed and drawn at a few poses with the boxes.
// Input: a little-endian u32 giving the VXL file's length, the VXL bytes, then
// the HVA bytes (none: no HVA file). A drawable file must never crash the
// placement or the renderer, nor make it write outside its picture.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vxlview/render.h"

namespace {

// Pictures beyond this are left out: a file may ask for one as large as the
// renderer allows, which would only make the run slow.
constexpr int64_t kFuzzPicture = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t vxl_size;
    std::memcpy(&vxl_size, data, 4);
    data += 4;
    size -= 4;
    if (vxl_size > size) vxl_size = static_cast<uint32_t>(size);
    const std::vector<uint8_t> vxl(data, data + vxl_size);
    const std::vector<uint8_t> hva(data + vxl_size, data + size);

    ViewScene scene;
    for (int i = 0; i < 256; ++i) {
        // A few made-up directions, zero vectors among them.
        scene.normals.ra2.vectors[i][i % 3] = (i % 5) - 2;
        scene.normals.ts.vectors[i][(i + 1) % 3] = (i % 3) - 1;
    }
    for (int i = 0; i < 768; ++i)
        scene.palette[i] = static_cast<uint8_t>(i * 7);
    ViewPart part;
    part.role = PartRole::Turret;
    std::string message;
    if (read_view_part(vxl, hva.empty() ? nullptr : &hva, part, message) != kExitOk) {
        if (message.empty()) __builtin_trap(); // a rejection always says why
        return 0;
    }
    scene.frame_count = part.hva.frame_count > 0 ? part.hva.frame_count : 1;
    scene.parts.push_back(std::move(part));

    const CellLayout cell = cell_layout(unit_reach(scene), 1);
    if (int64_t{cell.width} * cell.height > kFuzzPicture) return 0;
    ViewSettings view;
    view.grid = true;
    view.frame = scene.frame_count - 1;
    for (int facing : {0, 5, 13}) {
        view.facing = facing;
        view.turret = facing * 3;
        Picture picture;
        if (!render_single(scene, view, picture, message) && message.empty()) __builtin_trap();
    }
    return 0;
}
