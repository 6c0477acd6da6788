#include "player/open_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    std::uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(f) != 0;
    const int saved = errno;
    std::fclose(f);
    if (failed) error = std::strerror(saved);
    return !failed;
}

} // namespace

bool KeepWholeFrames(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& kept,
                     std::string& what) {
    using namespace quaver;
    const std::uint64_t size = file.size();
    if (size < kHeaderSize) return false;
    const std::uint8_t* f = file.data();
    const std::uint32_t flags = Get32(f + kHdrFlags);
    const std::uint64_t entries =
        std::uint64_t{Get32(f + kHdrFrameCount)} + ((flags & kFlagRingFrame) ? 1 : 0);
    const std::uint64_t tables_end = kHeaderSize + entries * 5;
    const std::uint64_t first_frame = tables_end + Get32(f + kHdrTreeAreaSize);
    if (first_frame > size) return false;
    std::uint64_t end = first_frame, whole = 0;
    while (whole < entries) {
        const std::uint64_t next = end + (Get32(f + kHeaderSize + whole * 4) & ~kFrameKeyBit);
        if (next > size) break;
        end = next;
        ++whole;
    }
    if (whole == 0 || (whole == entries && end == size)) return false;

    // The frames stay where they are; the tables shrink and the tree area grows by as much,
    // so the first frame keeps its 512-byte boundary.
    const bool ring_kept = (flags & kFlagRingFrame) && whole == entries;
    const std::uint64_t frames = whole - (ring_kept ? 1 : 0);
    const std::uint64_t shrink = (entries - whole) * 5;
    kept.assign(f, f + kHeaderSize);
    Put32(&kept[kHdrFrameCount], static_cast<std::uint32_t>(frames));
    Put32(&kept[kHdrFlags], ring_kept ? flags : flags & ~kFlagRingFrame);
    Put32(&kept[kHdrTreeAreaSize], static_cast<std::uint32_t>(first_frame - tables_end + shrink));
    kept.insert(kept.end(), f + kHeaderSize, f + kHeaderSize + whole * 4);
    kept.insert(kept.end(), f + kHeaderSize + entries * 4, f + kHeaderSize + entries * 4 + whole);
    kept.insert(kept.end(), f + tables_end, f + first_frame);
    kept.resize(kept.size() + shrink, 0);
    kept.insert(kept.end(), f + first_frame, f + end);

    if (whole < entries)
        what = "the " + std::to_string(whole) + " whole frames before the cut are kept";
    else
        what = "the " + std::to_string(size - end) + " bytes after the last frame are left out";
    return true;
}

bool OpenQuaverBytes(std::vector<std::uint8_t> bytes, quaver::QuaverDecoder& d, std::string& damage,
                     std::string& error) {
    damage.clear();
    std::vector<std::uint8_t> kept;
    std::string what;
    // A file whose frames add up opens as it is (or not at all).
    if (!KeepWholeFrames(bytes, kept, what)) return quaver::QuaverOpen(d, std::move(bytes), error);
    std::string why;
    quaver::QuaverOpen(d, std::move(bytes), why); // fails: it only gives the reason
    if (!quaver::QuaverOpen(d, std::move(kept), error)) {
        error = why;
        return false;
    }
    damage = why + "; " + what;
    return true;
}

bool OpenQuaverFile(const std::string& path, quaver::QuaverDecoder& d, std::string& damage,
                    std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    return OpenQuaverBytes(std::move(bytes), d, damage, error);
}
