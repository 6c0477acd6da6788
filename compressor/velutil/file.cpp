// Buffered binary files with a single cache window, 64-bit positions, LSB-first bit
// output and sticky write errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "compressor/velutil/regular_file.h"
#include "compressor/velutil/velutil_file.h"

// One open file: a single window of buf.size() bytes caches the file from start, writes land in
// the window and reach the file when it moves or on close, and size counts the furthest byte
// written even before it is stored.
struct VELFILE {
    int fd = -1;
    std::string name;
    bool writable = false;
    std::vector<uint8_t> buf; // the window: file bytes [start, start + len)
    int64_t start = 0;
    size_t len = 0;                    // valid bytes in the window
    size_t dirty_lo = 0, dirty_hi = 0; // window bytes not stored yet (lo == hi: none)
    int64_t pos = 0;
    int64_t size = 0; // file size including unstored bytes
    int error = 0;
    uint64_t bits = 0; // pending bit output, LSB-first
    int nbits = 0;
};

namespace {

// Keeps the first error only, so later failures never overwrite it; an unknown cause (0) becomes
// EIO.
void record(VELFILE* f, int err) {
    if (!f->error) f->error = err ? err : EIO;
}

// Writes the dirty span at its file offset, retrying interrupted and short writes, with a write of
// 0 bytes taken as ENOSPC; the span is marked clean either way, the failure staying in f->error.
void flush(VELFILE* f) {
    if (f->dirty_lo == f->dirty_hi) return;
    size_t at = f->dirty_lo;
    while (at < f->dirty_hi) {
        ssize_t n = pwrite(f->fd, f->buf.data() + at, f->dirty_hi - at, f->start + static_cast<int64_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            record(f, n < 0 ? errno : ENOSPC);
            break;
        }
        at += static_cast<size_t>(n);
    }
    f->dirty_lo = f->dirty_hi = 0;
}

// Makes the window hold f->pos; returns the offset of pos inside it.
size_t window(VELFILE* f) {
    int64_t cap = static_cast<int64_t>(f->buf.size());
    // Any position within the buffer's capacity counts as inside, even past len, so writes can
    // extend the window; the starting value of start, minus capacity minus one, makes the first
    // call miss.
    if (f->pos >= f->start && f->pos < f->start + cap) return static_cast<size_t>(f->pos - f->start);
    flush(f);
    // The window is reread from pos itself, unaligned; near the end of the file len stays short of
    // the capacity.
    f->start = f->pos;
    f->len = 0;
    while (f->len < f->buf.size()) {
        ssize_t n = pread(f->fd, f->buf.data() + f->len, f->buf.size() - f->len,
                          f->start + static_cast<int64_t>(f->len));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        f->len += static_cast<size_t>(n);
    }
    return 0;
}

bool put_raw(VELFILE* f, const uint8_t* p, size_t n) {
    if (!f->writable) {
        record(f, EBADF);
        return false;
    }
    while (n > 0) {
        size_t off = window(f);
        size_t take = std::min(n, f->buf.size() - off);
        // Bytes between the valid data and a write beyond it are the file's gap: zeros.
        if (off > f->len) std::memset(f->buf.data() + f->len, 0, off - f->len);
        std::memcpy(f->buf.data() + off, p, take);
        if (f->dirty_lo == f->dirty_hi) {
            // When a write starts past len the dirty span reaches down to len, so the zero-filled
            // gap is stored too: with len 100, 10 bytes at offset 120 make bytes 100 to 129 dirty
            // and len 130.
            f->dirty_lo = std::min(off, f->len);
            f->dirty_hi = off + take;
        } else {
            f->dirty_lo = std::min({f->dirty_lo, off, f->len});
            f->dirty_hi = std::max(f->dirty_hi, off + take);
        }
        f->len = std::max(f->len, off + take);
        f->pos += static_cast<int64_t>(take);
        f->size = std::max(f->size, f->pos);
        p += take;
        n -= take;
    }
    return true;
}

VELFILE* open_fd(int buffer_size, int fd, const char* name, bool writable) {
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    auto* f = new VELFILE;
    f->fd = fd;
    f->name = name;
    f->writable = writable;
    // At least 4096 bytes whatever the caller asks.
    f->buf.resize(static_cast<size_t>(std::max(buffer_size, 4096)));
    // Non-regular files start with size 0.
    f->size = S_ISREG(st.st_mode) ? st.st_size : 0;
    f->start = -static_cast<int64_t>(f->buf.size()) - 1; // no window yet
    return f;
}

VELFILE* open_file(int buffer_size, const char* name, int flags, bool writable) {
    if (!name) return nullptr;
    int fd = open(name, flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return open_fd(buffer_size, fd, name, writable);
}

} // namespace

VELFILE* VELFileCreate(int buffer_size, const char* name) {
    return open_file(buffer_size, name, O_RDWR | O_CREAT | O_TRUNC, true);
}

// O_EXCL makes this fail when the name already exists.
VELFILE* VELFileCreateNew(int buffer_size, const char* name) {
    return open_file(buffer_size, name, O_RDWR | O_CREAT | O_EXCL, true);
}

VELFILE* VELFileOpen(int buffer_size, const char* name) {
    // Only regular files are read: a FIFO would block the open until something writes to it.
    if (!name) return nullptr;
    const int fd = OpenRegularFile(name, nullptr);
    return fd < 0 ? nullptr : open_fd(buffer_size, fd, name, false);
}

// Pending bits are padded out and the window stored first; -1 comes back when any write on the
// file failed, including the close of a written file.
int VELFileClose(VELFILE* f) {
    if (!f) return 0;
    VELFileByteAlign(f);
    flush(f);
    if (close(f->fd) != 0 && f->writable) record(f, errno);
    int result = f->error ? -1 : 0;
    delete f;
    return result;
}

int VELFileErase(const char* name) {
    return name && unlink(name) == 0 ? 1 : 0;
}

const char* VELFileGetName(const VELFILE* f) {
    return f ? f->name.c_str() : "";
}

int64_t VELFileSize(VELFILE* f) {
    return f->size;
}

int64_t VELFileGetPos(VELFILE* f) {
    return f->pos;
}

// Pending bits are padded out first, so bit output never spans a seek; positions past the end are
// allowed, and the gap up to a later write reads back as zeros.
int VELFileSetPos(VELFILE* f, int64_t pos) {
    if (pos < 0) return 0;
    VELFileByteAlign(f);
    f->pos = pos;
    return 1;
}

int VELFilePut(VELFILE* f, const void* data, size_t bytes) {
    VELFileByteAlign(f);
    return put_raw(f, static_cast<const uint8_t*>(data), bytes) ? 1 : 0;
}

int VELFilePut8(VELFILE* f, uint32_t v) {
    uint8_t b = static_cast<uint8_t>(v);
    return VELFilePut(f, &b, 1);
}

int VELFilePut16(VELFILE* f, uint32_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return VELFilePut(f, b, 2);
}

int VELFilePut32(VELFILE* f, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return VELFilePut(f, b, 4);
}

// Reads stop at size, which counts unstored bytes, so data just written reads back from the
// window; near the end fewer bytes than asked come back.
size_t VELFileGet(VELFILE* f, void* data, size_t bytes) {
    VELFileByteAlign(f);
    auto* p = static_cast<uint8_t*>(data);
    size_t got = 0;
    while (got < bytes && f->pos < f->size) {
        size_t off = window(f);
        if (off >= f->len) break;
        size_t take = std::min(bytes - got, f->len - off);
        std::memcpy(p + got, f->buf.data() + off, take);
        got += take;
        f->pos += static_cast<int64_t>(take);
    }
    return got;
}

int VELFileGet8(VELFILE* f) {
    uint8_t b;
    // -1 at the end of the file, else 0 to 255.
    return VELFileGet(f, &b, 1) == 1 ? b : -1;
}

// Little-endian, with bytes missing at the end read as 0: two bytes 0x34 0x12 give 0x1234.
uint32_t VELFileGet32(VELFILE* f) {
    uint8_t b[4] = {0, 0, 0, 0};
    VELFileGet(f, b, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Returns -1 only when already at the end; otherwise the characters kept. Longer lines are
// consumed but cut to size - 1 characters, and a trailing CR is dropped, so "ab\r\n" gives "ab"
// and 2.
int VELFileGetLine(VELFILE* f, char* out, int size) {
    if (size > 0) out[0] = 0;
    if (VELFileAtEnd(f)) return -1;
    int n = 0;
    for (int c; (c = VELFileGet8(f)) >= 0 && c != '\n';)
        if (n + 1 < size) out[n++] = static_cast<char>(c);
    if (n > 0 && out[n - 1] == '\r') --n;
    if (size > 0) out[n] = 0;
    return n;
}

int VELFileAtEnd(VELFILE* f) {
    return f->pos >= f->size ? 1 : 0;
}

// Values are masked to bits, more than 32 counting as 32, and placed above the pending bits, whole
// bytes leaving from the bottom: 3 bits 101 then 6 bits 110011 write 0x9D and keep one bit, 1,
// pending.
void VELFilePutBits(VELFILE* f, uint32_t value, int bits) {
    if (bits <= 0) return;
    if (bits > 32) bits = 32;
    uint64_t v = bits == 32 ? value : (value & ((1u << bits) - 1));
    f->bits |= v << f->nbits;
    f->nbits += bits;
    while (f->nbits >= 8) {
        uint8_t b = static_cast<uint8_t>(f->bits);
        put_raw(f, &b, 1);
        f->bits >>= 8;
        f->nbits -= 8;
    }
}

// Pads the pending bits with zeros to a whole byte: 3 pending bits 101 write 0x05.
void VELFileByteAlign(VELFILE* f) {
    if (f->nbits == 0) return;
    uint8_t b = static_cast<uint8_t>(f->bits);
    f->bits = 0;
    f->nbits = 0;
    put_raw(f, &b, 1);
}

// The first error recorded, or 0; it stays until the file is closed.
int VELFileError(const VELFILE* f) {
    return f->error;
}
