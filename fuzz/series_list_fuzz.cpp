// Fuzz target: the picture source's name syntax. The input is read as a list file (one name
// or series per line, each with its own /S and /E) and, up to its first line end, as a
// single name ("Exam???.BMP*1-149"). Every name that parses must give its first and last
// file names; nothing is opened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compressor/velutil/picture_names.h"

namespace {

void check(const PictureName& name) {
    const int files = name.Files();
    if (files < 1 || files > kMaxSourceFrames) std::abort();
    if (name.File(0).empty() && !name.prefix.empty()) std::abort();
    name.File(files - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ListLine> lines;
    std::string error;
    if (ParseListText(text, "dir/", "fuzz.lst", &lines, &error)) {
        if (lines.empty()) std::abort();
        for (const ListLine& line : lines)
            check(line.name);
    } else if (error.empty()) {
        std::abort(); // a refusal always says why
    }
    const std::string first_line = text.substr(0, text.find('\n'));
    PictureName name;
    if (ParsePictureName(first_line, &name, &error)) check(name);
    IsListName(first_line);
    return 0;
}
