#include "common/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path_text.h"
#include "common/regular_file.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// One line of the text: [begin, end) without its line end, next = start of the following line.
struct Line {
    size_t begin, end, next;
};

std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

// The section name when the line is a section header, else false.
bool section_header(std::string_view line, std::string_view* name) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return false;
    size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    *name = trim(line.substr(1, close - 1));
    return true;
}

// Key and value of a key=value line, else false.
bool key_line(std::string_view line, std::string_view* key, std::string_view* value) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = trim(line.substr(0, eq));
    *value = trim(line.substr(eq + 1));
    return true;
}

struct SectionScan {
    bool found = false;
    size_t header = 0;      // index of the header line
    size_t end = 0;         // index of the first line after the section
    size_t key = SIZE_MAX;  // index of the first line holding the key
    size_t last_filled = 0; // index of the last non-blank line of the section (the header if none)
};

SectionScan scan_section(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                         std::string_view key) {
    SectionScan scan;
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        std::string_view name;
        if (section_header(text.substr(lines[i].begin, lines[i].end - lines[i].begin), &name) &&
            same_name(name, section))
            break;
    }
    if (i == lines.size()) return scan;
    scan.found = true;
    scan.header = scan.last_filled = i;
    for (++i; i < lines.size(); ++i) {
        std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        std::string_view name, value;
        if (section_header(line, &name)) break;
        if (!trim(line).empty()) scan.last_filled = i;
        if (scan.key == SIZE_MAX && key_line(line, &name, &value) && same_name(name, key)) scan.key = i;
    }
    scan.end = i;
    return scan;
}

bool read_file(const char* path, std::string* contents) {
    contents->clear();
    // A FIFO would block the open and a device never end (errno EINVAL).
    FILE* f = open_regular_file(path).file;
    if (!f) return false;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        contents->append(chunk, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

} // namespace

std::string profile_value(std::string_view contents, std::string_view section, std::string_view key,
                          std::string_view default_text) {
    std::vector<Line> lines = split_lines(contents);
    SectionScan scan = scan_section(contents, lines, trim(section), trim(key));
    if (!scan.found || scan.key == SIZE_MAX) {
        // Trailing blanks of the default are dropped, leading ones kept, as the Windows reader does.
        while (!default_text.empty() && is_blank(default_text.back()))
            default_text.remove_suffix(1);
        return std::string(default_text);
    }
    const Line& line = lines[scan.key];
    std::string_view name, value;
    key_line(contents.substr(line.begin, line.end - line.begin), &name, &value);
    return std::string(value);
}

size_t get_profile_string(const char* section, const char* key, const char* default_text, char* buffer,
                          size_t size, const char* path) {
    if (size == 0) return 0;
    std::string contents;
    read_file(path, &contents); // unreadable reads as empty: every key takes its default
    std::string value = profile_value(contents, section, key, default_text ? default_text : "");
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return n;
}

std::string profile_with_value(std::string_view contents, std::string_view section, std::string_view key,
                               std::string_view value) {
    section = trim(section);
    key = trim(key);
    std::vector<Line> lines = split_lines(contents);
    SectionScan scan = scan_section(contents, lines, section, key);
    std::string entry = std::string(key) + "=" + std::string(value);
    std::string out;
    if (scan.found && scan.key != SIZE_MAX) {
        // Rewrite the key's line, keep its line end as it was.
        const Line& line = lines[scan.key];
        out.append(contents.substr(0, line.begin));
        out.append(entry);
        out.append(contents.substr(line.end));
        return out;
    }
    if (scan.found) {
        const Line& after = lines[scan.last_filled];
        out.append(contents.substr(0, after.next));
        if (after.next == after.end) out.append("\r\n"); // last line of the file had no line end
        out.append(entry + "\r\n");
        out.append(contents.substr(after.next));
        return out;
    }
    out.append(contents);
    if (!out.empty() && out.back() != '\n') out.append("\r\n");
    out.append("[" + std::string(section) + "]\r\n" + entry + "\r\n");
    return out;
}

std::vector<std::pair<std::string, std::string>> profile_section_entries(std::string_view contents,
                                                                         std::string_view section) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<Line> lines = split_lines(contents);
    SectionScan scan = scan_section(contents, lines, trim(section), "");
    if (!scan.found) return entries;
    for (size_t i = scan.header + 1; i < scan.end; ++i) {
        std::string_view key, value;
        if (key_line(contents.substr(lines[i].begin, lines[i].end - lines[i].begin), &key, &value))
            entries.emplace_back(std::string(key), std::string(value));
    }
    return entries;
}

std::string profile_with_values(std::string_view contents, std::string_view section,
                                const std::vector<std::pair<std::string, std::string>>& entries) {
    section = trim(section);
    std::vector<Line> lines = split_lines(contents);
    SectionScan scan = scan_section(contents, lines, section, "");
    // The line of each entry's key: the first line of the section holding it.
    // A key given twice keeps the place of its first and the text of its
    // last, as two writes in turn would.
    std::vector<size_t> line_of(entries.size(), SIZE_MAX);
    std::vector<bool> superseded(entries.size(), false); // a repeat of an earlier entry
    std::vector<size_t> text_of(entries.size());
    for (size_t e = 0; e < entries.size(); ++e) {
        text_of[e] = e;
        if (superseded[e]) continue;
        for (size_t later = e + 1; later < entries.size(); ++later) {
            if (same_name(trim(entries[e].first), trim(entries[later].first))) {
                superseded[later] = true;
                text_of[e] = later;
            }
        }
    }
    std::vector<size_t> entry_at(lines.size(), SIZE_MAX);
    if (scan.found) {
        // One pass over the section, however many keys are set.
        for (size_t i = scan.header + 1; i < scan.end; ++i) {
            std::string_view name, value;
            if (!key_line(contents.substr(lines[i].begin, lines[i].end - lines[i].begin), &name, &value))
                continue;
            for (size_t e = 0; e < entries.size(); ++e) {
                if (!superseded[e] && line_of[e] == SIZE_MAX && same_name(name, trim(entries[e].first))) {
                    line_of[e] = i;
                    if (entry_at[i] == SIZE_MAX) entry_at[i] = e;
                }
            }
        }
    }
    auto entry_text = [&](size_t e) {
        const auto& [key, value] = entries[text_of[e]];
        return std::string(trim(key)) + "=" + value;
    };
    // New keys, in the order given, after the section's last non-blank line.
    std::string added;
    for (size_t e = 0; e < entries.size(); ++e)
        if (!superseded[e] && line_of[e] == SIZE_MAX) added += entry_text(e) + "\r\n";

    std::string out;
    out.reserve(contents.size() + added.size() + 64);
    if (!scan.found) {
        out.append(contents);
        if (!out.empty() && out.back() != '\n') out.append("\r\n");
        out.append("[" + std::string(section) + "]\r\n" + added);
        return out;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (entry_at[i] != SIZE_MAX) {
            // Rewrite the key's line, keep its line end as it was.
            out.append(entry_text(entry_at[i]));
            out.append(contents.substr(line.end, line.next - line.end));
        } else {
            out.append(contents.substr(line.begin, line.next - line.begin));
        }
        if (i == scan.last_filled && !added.empty()) {
            if (line.next == line.end) out.append("\r\n"); // last line of the file had no line end
            out.append(added);
        }
    }
    return out;
}

namespace {

// The new contents through a temporary file beside path that then replaces
// it: a failure at any point leaves the old file as it was.
bool replace_file(const char* path, const std::string& contents, mode_t mode, const struct stat* old_stat) {
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0;
    // A group other than ours given to the old file is kept where the system lets us.
    if (ok && old_stat != nullptr && old_stat->st_gid != getegid())
        (void)!fchown(fd, (uid_t)-1, old_stat->st_gid);
    for (size_t done = 0; ok && done < contents.size();) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path) == 0) return true;
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return false;
}

bool write_all_at_start(int fd, const std::string& contents) {
    for (size_t done = 0; done < contents.size();) {
        ssize_t n = pwrite(fd, contents.data() + done, contents.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ftruncate(fd, off_t(contents.size())) == 0;
}

// The new contents written over the old file itself, for a file that may be
// written in a folder that may not (no temporary file can be made there),
// and for a file whose owner, links or symbolic link a replacement would
// lose. The room the file grows by is taken first, so a full disk fails
// before a byte changes; should a write still fail, the old contents go back.
bool rewrite_in_place(const char* path, const std::string& contents, const std::string& old_contents) {
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    if (contents.size() > old_contents.size() &&
        fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(contents.size())) != 0 && errno != EOPNOTSUPP) {
        int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    bool ok = write_all_at_start(fd, contents) && fsync(fd) == 0;
    int saved = errno;
    if (!ok) write_all_at_start(fd, old_contents);
    ok = close(fd) == 0 && ok;
    if (!ok) errno = saved;
    return ok;
}

} // namespace

bool write_profile_file(const char* path, const std::string& contents, const std::string& old_contents) {
    struct stat link_stat, old_stat;
    if (lstat(path, &link_stat) != 0) {
        if (errno != ENOENT) return false;
        // A new file gets the usual permissions.
        mode_t mask = umask(0);
        umask(mask);
        return replace_file(path, contents, 0666 & ~mask, nullptr);
    }
    if (stat(path, &old_stat) != 0) return false;
    if (!S_ISREG(old_stat.st_mode)) {
        errno = S_ISDIR(old_stat.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // A file nobody may write (the read-only attribute of Windows) stays as
    // it is, for root too; so does one this user may not write.
    if ((old_stat.st_mode & 0222) == 0 || access(path, W_OK) != 0) {
        if (errno == 0 || (old_stat.st_mode & 0222) == 0) errno = EACCES;
        return false;
    }
    const std::string dir = path_directory_part(path);
    const bool replaceable = S_ISREG(link_stat.st_mode) && old_stat.st_nlink == 1 &&
                             old_stat.st_uid == geteuid() &&
                             access(dir.empty() ? "." : dir.c_str(), W_OK) == 0;
    if (replaceable) return replace_file(path, contents, old_stat.st_mode & 07777, &old_stat);
    return rewrite_in_place(path, contents, old_contents);
}

bool write_profile_strings(const char* section,
                           const std::vector<std::pair<std::string, std::string>>& entries,
                           const char* path) {
    std::string contents;
    if (!read_file(path, &contents) && errno != ENOENT) return false;
    return write_profile_file(path, profile_with_values(contents, section, entries), contents);
}

bool write_profile_string(const char* section, const char* key, const char* value, const char* path) {
    return write_profile_strings(section, {{key, value}}, path);
}
