#include "common/settings_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/data_location.h"

namespace {

const char* const kSettingsName = "BRICKCAST FE.ini";

std::string with_separator(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string home_directory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
    return std::string();
}

// mkdir -p for the folders below an existing root; each new folder private.
void make_folders(const std::string& dir) {
    for (size_t cut = dir.find('/', 1); cut != std::string::npos; cut = dir.find('/', cut + 1)) {
        std::string part = dir.substr(0, cut);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

bool in_group(gid_t gid) {
    if (gid == getegid()) return true;
    gid_t groups[256];
    int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == gid) return true;
    return false;
}

} // namespace

std::string user_settings_directory() {
    // Relative values are to be ignored, as the base directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return with_separator(config) + "brickcast/";
    std::string home = home_directory();
    if (home.empty()) return std::string();
    return with_separator(home) + ".config/brickcast/";
}

namespace {

// The permission check also catches read-only mounts and access lists. The
// superuser passes it everywhere, so it is held to the permission bits for
// its class (owner, group, others) as well.
bool writable_as_user(const std::string& path, int access_mode, bool want_folder) {
    if (faccessat(AT_FDCWD, path.c_str(), access_mode, AT_EACCESS) != 0) return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (want_folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
    if (geteuid() != 0) return true;
    if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) != 0;
    if (in_group(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

} // namespace

bool folder_writable(const std::string& dir) {
    return writable_as_user(dir.empty() ? std::string(".") : dir, W_OK | X_OK, true);
}

bool file_writable(const std::string& path) {
    return writable_as_user(path, W_OK, false);
}

bool installed_programs(const std::string& program_dir) {
    struct stat st;
    return stat(installed_data_directory(program_dir).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string settings_file_path(const std::string& program_dir) {
    // A settings file that may be written in a folder that may not (a shared
    // portable copy set up that way) is rewritten in place where it is.
    const std::string beside = program_dir + kSettingsName;
    if (!installed_programs(program_dir) && (folder_writable(program_dir) || file_writable(beside))) return beside;
    std::string user_dir = user_settings_directory();
    if (user_dir.empty()) return beside;
    make_folders(user_dir);
    return user_dir + kSettingsName;
}
