// Fuzz target: the compressor's command line, as the program reads it: "-x" switches turned
// into "/x", the compressor's own switches, then the picture and sound switches, then the
// input and output names. A line that is taken must leave no switch behind and name both
// files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compressor/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    // The program gets its line from its arguments: it holds no terminator.
    line = line.substr(0, line.find('\0'));
    Switches sw;
    std::string input, output;
    if (ReadCommandLine(line, &sw, &input, &output)) {
        if (input.empty() || output.empty()) std::abort();
        if (sw.lookahead < 1 || sw.lookahead > 64 || sw.auto_key_percent > 100 || sw.height_mode > 2) std::abort();
    }
    return 0;
}
