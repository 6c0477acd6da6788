// pal6to8: turns a game palette (768 bytes of 6-bit components, 0..63) into
// the 8-bit "palette.pal" the converter compares colours with. Each component
// becomes (c << 2) | (c >> 4), so 0 stays 0 and 63 becomes 255.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Printed to standard output for --help and to the error stream when the argument count is wrong.
const char kUsage[] = "usage: pal6to8 <game.pal> <palette.pal>\n"
                      "Scales a game palette of 256 x (red, green, blue) 6-bit components (768\n"
                      "bytes, values 0..63) to 8 bits as (c << 2) | (c >> 4) and writes it.\n"
                      "The output is written whole or not at all.\n"
                      "  --help   this text\n"
                      "Exit codes: 0 written, 1 input unreadable or not a 6-bit palette, or output\n"
                      "not writable, 2 bad command line.\n";

constexpr size_t kPaletteBytes = 768;

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // A --help or -h anywhere wins over the count check, so "pal6to8 a --help" prints this
        // text and exits 0.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* in_path = argv[1];
    const char* out_path = argv[2];

    FILE* in = std::fopen(in_path, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "Error reading %s: %s\n", in_path, std::strerror(errno));
        return 1;
    }
    // One byte more than a palette: a longer file then reads 769 bytes and is told apart from an
    // exact 768-byte one without seeking.
    unsigned char bytes[kPaletteBytes + 1];
    const size_t got = std::fread(bytes, 1, sizeof bytes, in);
    const bool read_failed = std::ferror(in) != 0;
    std::fclose(in);
    if (read_failed) {
        std::fprintf(stderr, "Error reading %s: read error\n", in_path);
        return 1;
    }
    // A shorter file's message gives its size; a longer one says only "longer", because at most
    // 769 bytes were read.
    if (got != kPaletteBytes) {
        std::fprintf(stderr, "Error reading %s: a game palette is exactly 768 bytes, this file is %s\n",
                     in_path, got > kPaletteBytes ? "longer" : (std::to_string(got) + " bytes").c_str());
        return 1;
    }
    for (size_t i = 0; i < kPaletteBytes; ++i) {
        if (bytes[i] > 63) {
            std::fprintf(stderr,
                         "Error reading %s: byte %zu is %u, above 63: not a 6-bit palette "
                         "(already 8-bit?)\n",
                         in_path, i, bytes[i]);
            return 1;
        }
        // Converted in place after that byte passes the check: 63 gives 252 | 3 = 255, 32 gives
        // 128 | 2 = 130. A bad byte later on returns before anything is written.
        bytes[i] = static_cast<unsigned char>((bytes[i] << 2) | (bytes[i] >> 4));
    }

    // Written under a temporary name beside the target, then renamed over it.
    const std::string temp = std::string(out_path) + ".pal6to8.tmp";
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "Error writing %s: %s\n", out_path, std::strerror(errno));
        return 1;
    }
    bool ok = std::fwrite(bytes, 1, kPaletteBytes, out) == kPaletteBytes;
    // fclose runs even after a short fwrite so the handle is released, and a failure while closing
    // also fails the write.
    ok = std::fclose(out) == 0 && ok;
    // The target is only reached by this rename, after the whole palette is written and closed.
    if (ok && std::rename(temp.c_str(), out_path) != 0) {
        ok = false;
    }
    if (!ok) {
        // errno is saved before remove, which may change it.
        const int saved = errno;
        std::remove(temp.c_str());
        std::fprintf(stderr, "Error writing %s: %s\n", out_path, std::strerror(saved));
        return 1;
    }
    return 0;
}
