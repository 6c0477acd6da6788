/*
 * Opens a path for reading only when it is a regular file, returning a stdio stream and its size.
 * On failure the stream is null and errno is set, and not_regular marks a path that exists but is
 * no regular file.
 */
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

RegularFile open_regular_file(const char* path) {
    RegularFile result;
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return result;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        result.not_regular = true;
        errno = EINVAL;
        return result;
    }
    // Non-blocking mode is cleared so reads through the stream behave normally.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    result.file = fdopen(fd, "rb");
    if (result.file == nullptr) {
        int saved = errno;
        close(fd);
        errno = saved;
        return result;
    }
    // The size is taken from fstat when the file is opened.
    result.size = uint64_t(st.st_size);
    return result;
}
