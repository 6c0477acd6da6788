#include "common/module_path.h"

#include <unistd.h>

#include <climits>
#include <vector>

std::string module_file_name() {
#if defined(__linux__)
    // readlink does not terminate and truncates silently: grow until the
    // answer is shorter than the buffer.
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
#else
    return std::string();
#endif
}

// The executable's path is a real host path, so only the host separator cuts
// it: a backslash is an ordinary character in a Linux directory name.
std::string program_directory() {
    std::string exe = module_file_name();
    size_t cut = exe.rfind('/');
    return cut == std::string::npos ? std::string("./") : exe.substr(0, cut + 1);
}
