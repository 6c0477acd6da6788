/*
 * Opens the path read-only without waiting, checks with fstat on the open descriptor that it is a
 * regular file, and only then clears O_NONBLOCK so that later reads block as usual. Testing the
 * descriptor rather than the name means the file checked is the one read. The stream form wraps
 * that same descriptor with fdopen.
 */
#include "compressor/velutil/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Directories, FIFOs, sockets and character or block devices get their own words; any other
// non-regular kind falls to the last line.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, not a file";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe), not a file";
    if (S_ISSOCK(mode)) return "a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
    return "not a regular file";
}

} // namespace

int OpenRegularFile(const std::string& path, std::string* why) {
    // O_NONBLOCK only for the open: a FIFO without a writer would hold it forever.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (why) *why = std::string("cannot open the file (") + std::strerror(errno) + ")";
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        if (why) *why = std::string("cannot read the file (") + std::strerror(errno) + ")";
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why) *why = kind_of(st.st_mode);
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenRegularStream(const std::string& path, std::string* why) {
    const int fd = OpenRegularFile(path, why);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    // The stream never took the descriptor, so it is closed here to avoid leaking it.
    if (!f) {
        if (why) *why = std::string("cannot open the file (") + std::strerror(errno) + ")";
        close(fd);
    }
    return f;
}
