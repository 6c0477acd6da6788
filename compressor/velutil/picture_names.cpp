// Series names and list files.
#include "compressor/velutil/picture_names.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "compressor/velutil/velutil_text.h"

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The name without its series range: what the extension is read from.
std::string without_range(const std::string& spec) {
    const size_t star = spec.rfind('*');
    const size_t sep = spec.find_last_of("/\\");
    if (star == std::string::npos || (sep != std::string::npos && star < sep)) return spec;
    return spec.substr(0, star);
}

// Always false, so a caller can return its result directly.
bool bad_range(const std::string& spec, std::string* error) {
    *error = "bad frame range after '*' in \"" + spec + "\" (expected first-last)";
    return false;
}

} // namespace

// A single file gives its name for any i. A series pads first + i to `digits` places: prefix
// "Exam", suffix ".BMP", digits 3, first 1, i 4 gives "Exam005.BMP".
std::string PictureName::File(int i) const {
    if (!digits) return prefix;
    char num[32];
    std::snprintf(num, sizeof num, "%0*ld", digits, first + i);
    return prefix + num + suffix;
}

bool ParsePictureName(const std::string& spec, PictureName* out, std::string* error) {
    *out = PictureName{};
    const size_t star = spec.rfind('*');
    const size_t sep = spec.find_last_of("/\\");
    if (star == std::string::npos || (sep != std::string::npos && star < sep)) {
        out->prefix = spec;
        return true;
    }
    const std::string pattern = spec.substr(0, star);
    const std::string range = spec.substr(star + 1);
    const char* text = range.c_str();
    char* end = nullptr;
    // A leading digit is required because strtol would also accept blanks and a sign.
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return bad_range(spec, error);
    long first = std::strtol(text, &end, 10), last = first;
    if (*end == '-') {
        const char* b = end + 1;
        if (!std::isdigit(static_cast<unsigned char>(*b))) return bad_range(spec, error);
        last = std::strtol(b, &end, 10);
    }
    // Trailing text, a reversed range or more than kMaxSourceFrames files is refused: "1-149"
    // passes with 149 files.
    if (*end != 0 || first < 0 || last < first || last - first >= kMaxSourceFrames) return bad_range(spec, error);
    // The search starts at the last separator, so '?' in a directory is never taken as a digit
    // place. Only the first run of '?' counts, and any later '?' stays in the suffix.
    const size_t q = pattern.find('?', sep == std::string::npos ? 0 : sep);
    if (q == std::string::npos) {
        *error = "no '?' digit places in the series name \"" + spec + "\"";
        return false;
    }
    size_t digits = 0;
    while (q + digits < pattern.size() && pattern[q + digits] == '?')
        ++digits;
    // More places than a long has digits would only pad with zeros.
    if (digits > 18) {
        *error = "too many '?' digit places in the series name \"" + spec + "\"";
        return false;
    }
    out->prefix = pattern.substr(0, q);
    out->suffix = pattern.substr(q + digits);
    out->digits = int(digits);
    out->first = first;
    out->last = last;
    return true;
}

bool IsListName(const std::string& spec) {
    const std::string plain = without_range(spec);
    // The range is dropped first, so "Shots.LST*1-3" still counts as a list.
    return plain.size() >= 4 && lower(plain.substr(plain.size() - 4)) == ".lst";
}

bool ParseListText(const std::string& text, const std::string& dir, const std::string& list_name,
                   std::vector<ListLine>* lines, std::string* error) {
    lines->clear();
    size_t at = 0;
    int line_no = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(at, end - at);
        // A final '\n' moves `at` past the end, so no empty line is added after it.
        at = end + 1;
        // Every line is counted, blank ones too, so the numbers in messages match the file.
        ++line_no;
        // The text helpers edit a terminated buffer in place and only shorten it.
        std::vector<char> buffer(raw.begin(), raw.end());
        buffer.push_back(0);
        char* line = buffer.data();
        RemoveMinusSwitches(line);
        ListLine entry;
        entry.line = line_no;
        entry.start = GetSwitchNum(line, 'S', -1);
        entry.end = GetSwitchNum(line, 'E', -1);
        const std::string where = list_name + " line " + std::to_string(line_no);
        if (FindSwitch(line)) {
            *error = "unknown switch in " + where;
            return false;
        }
        Trim(RemoveQuotes(line));
        if (!line[0]) continue;
        std::string name = line;
        // `dir` must already end in its separator, since it is joined to the name as it stands.
        if (name[0] != '/' && name[0] != '\\' && !dir.empty()) name = dir + name;
        if (IsListName(name)) {
            *error = "list files cannot name other list files (" + where + ")";
            return false;
        }
        // ParsePictureName has already set the reason, and the lines parsed so far stay in
        // `lines`.
        if (!ParsePictureName(name, &entry.name, error)) return false;
        lines->push_back(std::move(entry));
    }
    if (lines->empty()) {
        *error = "the list file " + list_name + " names no pictures";
        return false;
    }
    return true;
}
