// Fuzz target: opens the input as a Quaver file and decodes every frame. The decoder must
// reject or decode anything without reading outside its buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compressor/format/quaver_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaver::QuaverDecoder d;
    std::string error;
    if (!quaver::QuaverOpen(d, std::vector<std::uint8_t>(data, data + size), error)) return 0;
    // Keep each input quick: large pictures are legal but slow to fill frame after frame.
    if (std::uint64_t{d.header.width} * d.header.height > 1u << 20) return 0;
    std::vector<std::uint8_t> shown;
    while (d.next_frame < d.frames.size()) {
        if (!quaver::QuaverDecodeNext(d, error)) break;
        quaver::QuaverExpandPicture(d, shown);
    }
    // Seeking replays the palette chunks of every frame before the target.
    quaver::QuaverSeek(d, d.frames.size());
    return 0;
}
