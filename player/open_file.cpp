/*
 * Reads a file whole and opens it as Quaver data, salvaging a file cut inside its frames. The
 * bytes go through KeepWholeFrames, which rebuilds a shorter file of only the whole frames.
 * OpenQuaverBytes then opens the original only to learn why it fails, and opens the rebuilt copy
 * in its place. OpenQuaverFile adds the read, refusing anything but a regular file.
 */
#include "player/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Header fields are little-endian: bytes 01 02 03 04 read as 0x04030201.
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Writes `v` low byte first, the inverse of Get32.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

const char* NotAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, not a file";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe), not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
    return "not a regular file";
}

// Only regular files are read: a FIFO would hold the open until something writes to it, and
// a device such as /dev/zero never ends.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, so the
    // type check below can refuse it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    // fstat on the open descriptor checks the very object that will be read, not whatever the path
    // names later.
    const bool known = fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        error = known ? NotAFile(st.st_mode) : std::strerror(errno);
        close(fd);
        return false;
    }
    // Blocking reads are restored once the file is known to be regular.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bytes.clear();
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is tried again rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(fd);
    return true;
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
    // Each entry takes 5 table bytes: a 4-byte size in the first table and one byte in a second
    // table after it.
    const std::uint64_t tables_end = kHeaderSize + entries * 5;
    const std::uint64_t first_frame = tables_end + Get32(f + kHdrTreeAreaSize);
    if (first_frame > size) return false;
    std::uint64_t end = first_frame, whole = 0;
    while (whole < entries) {
        // The key bit is masked off so only the frame's length is summed.
        const std::uint64_t next = end + (Get32(f + kHeaderSize + whole * 4) & ~kFrameKeyBit);
        if (next > size) break;
        end = next;
        ++whole;
    }
    // No whole frame gives nothing to show. Every frame whole and ending exactly at the file's end
    // means the file is not cut.
    if (whole == 0 || (whole == entries && end == size)) return false;

    // The frames stay where they are; the tables shrink and the tree area grows by as much,
    // so the first frame keeps its 512-byte boundary.
    const bool ring_kept = (flags & kFlagRingFrame) && whole == entries;
    // With sizes 100 each, 3 frames plus ring, first frame at 1024 and size 1250, two frames fit,
    // so the ring frame is dropped: frames 2, shrink (4 - 2) x 5 = 10.
    const std::uint64_t frames = whole - (ring_kept ? 1 : 0);
    const std::uint64_t shrink = (entries - whole) * 5;
    kept.assign(f, f + kHeaderSize);
    Put32(&kept[kHdrFrameCount], static_cast<std::uint32_t>(frames));
    Put32(&kept[kHdrFlags], ring_kept ? flags : flags & ~kFlagRingFrame);
    Put32(&kept[kHdrTreeAreaSize], static_cast<std::uint32_t>(first_frame - tables_end + shrink));
    kept.insert(kept.end(), f + kHeaderSize, f + kHeaderSize + whole * 4);
    // The second table starts after all `entries` size words, and only its first `whole` bytes are
    // copied.
    kept.insert(kept.end(), f + kHeaderSize + entries * 4, f + kHeaderSize + entries * 4 + whole);
    kept.insert(kept.end(), f + tables_end, f + first_frame);
    // Zero padding fills the bytes the tables gave up, which lands the frames at their old offset.
    kept.resize(kept.size() + shrink, 0);
    kept.insert(kept.end(), f + first_frame, f + end);

    if (whole < entries)
        what = "the " + std::to_string(whole) + " whole frames before the cut are kept";
    else
        what = "the " + std::to_string(size - end) + " bytes after the last frame are left out";
    return true;
}

bool OpenQuaverBytes(std::vector<std::uint8_t> bytes, quaver::QuaverDecoder& d, std::string& damage,
                     std::string& error, bool* damaged) {
    damage.clear();
    if (damaged)
        *damaged =
            bytes.size() >= quaver::kHeaderSize && std::memcmp(bytes.data(), quaver::kSignature, 4) == 0;
    std::vector<std::uint8_t> kept;
    std::string what;
    // A file whose frames add up opens as it is (or not at all).
    if (!KeepWholeFrames(bytes, kept, what)) return quaver::QuaverOpen(d, std::move(bytes), error);
    std::string why;
    quaver::QuaverOpen(d, std::move(bytes), why); // fails: it only gives the reason
    // When even the rebuilt copy fails, the original file's reason is the one reported.
    if (!quaver::QuaverOpen(d, std::move(kept), error)) {
        error = why;
        return false;
    }
    damage = why + "; " + what;
    return true;
}

bool OpenQuaverFile(const std::string& path, quaver::QuaverDecoder& d, std::string& damage,
                    std::string& error, bool* damaged) {
    // Cleared first, so a file that cannot be read never counts as damaged.
    if (damaged) *damaged = false;
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    return OpenQuaverBytes(std::move(bytes), d, damage, error, damaged);
}
