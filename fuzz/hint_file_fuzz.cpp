// Fuzz target: reads the input as a hint file into a frame plan of 64 frames, as the
// compressor's frame plan does (line by line, fields split on blanks, "*" for "as before").
// The first two bytes choose the source's first-frame index and the source size, so that
// frame numbers and percentage rates land both inside and outside the plan.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compressor/frame_plan.h"

namespace {

const std::string& hint_path() {
    static const std::string path = [] {
        char pattern[] = "/tmp/toolset-fuzz-hints-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        return std::string(pattern);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t first_index = data[0];
    RateBase base;
    base.source_size = std::uint64_t(data[1]) << (data[1] & 31);
    base.source_frames = 64;
    base.tb_num = 1;
    base.tb_den = 15;
    FILE* f = std::fopen(hint_path().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 2, 1, size - 2, f);
    std::fclose(f);

    FramePlan plan;
    plan.default_rate = DefaultDataRate(data[1], base);
    plan.tb_num = base.tb_num;
    plan.tb_den = base.tb_den;
    plan.pixels = 320 * 240;
    InitFramePlan(plan, 64);
    if (!ReadHintFile(plan, hint_path().c_str(), first_index, base)) std::abort();
    // Every entry must still give a budget without overflow traps.
    for (std::size_t i = 0; i < plan.entries.size(); ++i)
        NextFramePlan(plan);
    return 0;
}
