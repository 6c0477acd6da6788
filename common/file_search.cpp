/*
 * Finds files by name without regard to letter case on a case-sensitive file system.
 * resolve_path_case rebuilds a path one component at a time from directory listings.
 * find_first_file resolves the folder part with it, then tests the sorted entries against the name
 * pattern with file_name_matches. open_file_any_case tries that resolved path only when plain
 * fopen reports a missing file. Case folding covers ASCII letters only.
 */
#include "common/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/path_text.h"

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names in dir (an empty dir is the current directory), sorted, without "." and "..".
std::vector<std::string> sorted_entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    // A folder that is missing or cannot be read gives no names, so callers see no match.
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    // Sorting makes the first match the same on every run, whatever order readdir returns.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

bool file_name_matches(const std::string& pattern, const std::string& name) {
    // Greedy matcher with one backtrack point: the most recent `*`.
    size_t p = 0, n = 0, star = std::string::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool find_first_file(const char* pattern, std::string* found_name) {
    std::string text = pattern;
    std::string dir = path_directory_part(text);
    std::string name_pattern = path_name_part(text);
    if (!dir.empty()) dir = resolve_path_case(dir);
    for (const std::string& name : sorted_entries(dir)) {
        // Entries that match but are not regular files, such as folders, are skipped.
        if (file_name_matches(name_pattern, name) && is_regular_file(dir + name)) {
            *found_name = name;
            return true;
        }
    }
    return false;
}

std::string resolve_path_case(const std::string& path) {
    // A path that exists as written, or an empty one, comes back unchanged without listing any
    // folder.
    if (path.empty() || exists(path)) return path;
    // Walk the components from the left, keeping each one that exists as
    // written and looking up the others in their parent directory. Windows
    // paths separate with backslashes, which the host only understands as '/'.
    std::string resolved;
    size_t pos = 0;
    // Leading separators become '/', so an absolute path stays absolute and the first listing is
    // taken from the root.
    while (pos < path.size() && is_path_separator(path[pos])) {
        resolved += '/';
        ++pos;
    }
    while (pos < path.size()) {
        size_t end = pos;
        while (end < path.size() && !is_path_separator(path[end]))
            ++end;
        std::string component = path.substr(pos, end - pos);
        std::string candidate = resolved + component;
        if (!component.empty() && !exists(candidate)) {
            bool found = false;
            for (const std::string& name : sorted_entries(resolved)) {
                if (same_name(name, component)) {
                    candidate = resolved + name;
                    found = true;
                    break;
                }
            }
            // When any component has no match, the input path comes back unchanged.
            if (!found) return path;
        }
        resolved = candidate;
        while (end < path.size() && is_path_separator(path[end])) {
            resolved += '/';
            ++end;
        }
        pos = end;
    }
    return resolved;
}

FILE* open_file_any_case(const char* path, const char* mode) {
    FILE* f = fopen(path, mode);
    // Errors other than a missing file, such as a denied permission, are returned as they are.
    if (f || errno != ENOENT) return f;
    std::string resolved = resolve_path_case(path);
    if (resolved == path) {
        // The folder listings inside resolve_path_case can change errno, so it is set again here.
        errno = ENOENT;
        return nullptr;
    }
    return fopen(resolved.c_str(), mode);
}
