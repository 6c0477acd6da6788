#include "common/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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
    FILE* f = fopen(path, "rb");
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

bool write_profile_string(const char* section, const char* key, const char* value, const char* path) {
    std::string contents;
    if (!read_file(path, &contents) && errno != ENOENT) return false;
    std::string updated = profile_with_value(contents, section, key, value);

    // The replacement keeps the old file's permissions; a new file gets the usual ones.
    struct stat old_stat;
    mode_t mode = 0;
    if (stat(path, &old_stat) == 0) {
        mode = old_stat.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < updated.size();) {
        ssize_t n = write(fd, updated.data() + done, updated.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path) == 0) return true;
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return false;
}
