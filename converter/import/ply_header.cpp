/*
 * Checks a PLY header by splitting the data into lines and the lines into words. The first line
 * must be exactly "ply". Each element line opens a record of its count, and the property lines
 * after it add to that record's least bytes per element. At end_header, the summed least sizes of
 * all elements are compared with the bytes that follow. The first line that breaks a rule returns
 * its fault at once.
 */
#include "converter/import/ply_header.h"

#include <string>
#include <vector>

namespace {

// Bytes one PLY value of a type takes in a binary file; 0 for no type.
uint64_t ply_type_size(const std::string& type) {
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
    if (type == "int" || type == "uint" || type == "float" || type == "int32" || type == "uint32" ||
        type == "float32")
        return 4;
    if (type == "double" || type == "float64") return 8;
    return 0;
}

} // namespace

const char* ply_header_fault(const uint8_t* data, size_t size) {
    size_t pos = 0;
    bool format = false, ascii = false;
    int line = 0;
    struct Element {
        uint64_t count, least_bytes;
    };
    std::vector<Element> elements;
    while (pos < size) {
        size_t end = pos;
        while (end < size && data[end] != '\n')
            ++end;
        std::string text(reinterpret_cast<const char*>(data + pos), end - pos);
        // The trailing carriage return is removed so that headers with CRLF line ends compare
        // alike.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        pos = end + 1;
        std::vector<std::string> words;
        // Words are split on single spaces only, and runs of spaces give no empty words. A tab is
        // kept inside a word.
        for (size_t at = 0; at < text.size();) {
            const size_t next = text.find(' ', at);
            const size_t stop = next == std::string::npos ? text.size() : next;
            if (stop > at) words.push_back(text.substr(at, stop - at));
            at = stop + 1;
        }
        const std::string word = words.empty() ? "" : words[0];
        if (line++ == 0) {
            if (text != "ply") return "no PLY signature";
            continue;
        }
        if (word == "end_header") {
            if (!format || elements.empty()) return "header without format or element";
            // When the last line has no newline, pos is size + 1, so the body counts as empty.
            const uint64_t body = pos <= size ? size - pos : 0;
            uint64_t least = 0;
            for (const Element& e : elements) {
                // An element with no properties still counts one byte each, so its count must fit
                // too. For example, 1000 binary vertices with three float properties need 12000
                // body bytes.
                const uint64_t each = e.least_bytes == 0 ? 1 : e.least_bytes;
                // The division test comes first so that count * each cannot overflow.
                if (e.count > body / each || least + e.count * each > body)
                    return "more elements than the file holds";
                least += e.count * each;
            }
            return nullptr;
        }
        if (word == "format") {
            if (words.size() < 2) return "header line not understood";
            format = true;
            ascii = words[1] == "ascii";
        } else if (word == "element") {
            // At most ten digits keeps std::stoull from throwing on overflow.
            if (words.size() < 3 || words[2].empty() || words[2].size() > 10 ||
                words[2].find_first_not_of("0123456789") != std::string::npos)
                return "header line not understood";
            elements.push_back({std::stoull(words[2]), 0});
        } else if (word == "property") {
            if (elements.empty() || words.size() < 3) return "header line not understood";
            const bool list = words[1] == "list";
            // For a list, only the count's type (words[2]) is sized, since an empty list holds
            // just its count.
            const uint64_t bytes = ply_type_size(list ? (words.size() > 3 ? words[2] : "") : words[1]);
            if (bytes == 0) return "header line not understood";
            // In a text file, each value takes at least a digit and a separator.
            elements.back().least_bytes += ascii ? 2 : bytes;
        } else if (word != "comment" && word != "obj_info") {
            return "header line not understood";
        }
    }
    return "header without end_header";
}
