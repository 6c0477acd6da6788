#include "compressor/palette_chunk.h"

#include <cstring>

#include "compressor/velutil/velutil_file.h"

namespace {

bool SameEntry(const uint8_t* a, int i, const uint8_t* b, int j) {
    return std::memcmp(a + 3 * i, b + 3 * j, 3) == 0;
}

} // namespace

bool BuildPaletteChunk(const uint8_t reference[768], const uint8_t current[768], bool restricted,
                       std::vector<uint8_t>& out) {
    const size_t start = out.size();
    out.push_back(0); // L, filled in at the end
    int i = 0;
    while (i < 256) {
        // Entries already at their place are skipped first, so they are never copied or written.
        int j = i;
        if (!restricted)
            while (j < 256 && SameEntry(reference, j, current, j))
                ++j;
        if (j - i == 256) {
            out.resize(start);
            return false;
        }
        while (j > i) {
            if (j - i <= 128) {
                out.push_back(uint8_t(0x7F + (j - i)));
                i = j;
            } else {
                out.push_back(0xFF);
                i += 128;
            }
        }
        if (i == 256) break;

        // Longest run of reference entries that matches the current entries from i. A start
        // wins only when strictly longer, so the earliest of equal runs stays; the search goes
        // on after the position where a run broke.
        int best_length = 0, best_start = 0;
        if (!restricted) {
            int k = 0;
            for (;;) {
                while (k < 256 && !SameEntry(reference, k, current, i))
                    ++k;
                if (k >= 256) break;
                int run = 0;
                while (k + run < 256 && i + run < 256 && SameEntry(reference, k + run, current, i + run))
                    ++run;
                if (run > best_length) {
                    best_length = run;
                    best_start = k;
                }
                if (k + run >= 256) break;
                k += run + 1;
            }
        }
        if (best_length > 0) {
            while (best_length > 64) {
                out.push_back(0x7F);
                out.push_back(uint8_t(best_start));
                i += 64;
                best_start += 64;
                best_length -= 64;
            }
            out.push_back(uint8_t(0x3F + best_length));
            out.push_back(uint8_t(best_start));
            i += best_length;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            out.push_back(uint8_t(current[3 * i + c] >> 2));
        ++i;
    }
    while ((out.size() - start) % 4 != 0)
        out.push_back(0);
    out[start] = uint8_t((out.size() - start) / 4);
    return true;
}

bool WritePaletteChunk(VELFILE* output, uint8_t reference[768], const uint8_t current[768], bool restricted) {
    std::vector<uint8_t> chunk;
    chunk.reserve(kPaletteChunkMaxBytes);
    if (!BuildPaletteChunk(reference, current, restricted, chunk)) return false;
    VELFilePut(output, chunk.data(), chunk.size());
    std::memcpy(reference, current, 768);
    return true;
}
