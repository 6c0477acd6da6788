// Fuzz target: reads the input as a VXL file and as an HVA file with our
// reader, which must reject damage with a message and never read outside the
// input.
#include <cstdint>
#include <string>

#include "converter/voxel/vxl_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    VxlFile vxl;
    if (!read_vxl(data, size, vxl, error) && error.empty()) {
        __builtin_trap(); // a rejection always says why
    }
    error.clear();
    HvaFile hva;
    if (!read_hva(data, size, hva, error) && error.empty()) {
        __builtin_trap();
    }
    return 0;
}
