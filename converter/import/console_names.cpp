/*
 * Writes names from model files to the console. console_name checks whether standard output is a
 * terminal: if not, the bytes go out unchanged; if so, terminal_name_text maps each byte to a
 * character through shown_character and encodes it with append_utf8.
 */
#include "converter/import/console_names.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "common/console.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 codes 0x80 to 0x9F; 0 marks the five it leaves unassigned.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char32_t shown_character(uint8_t byte) {
    if (byte == 0) {
        return U' ';
    }
    if (byte < 0x20 || byte == 0x7F) {
        return kReplacement;
    }
    if (byte < 0x80 || byte >= 0xA0) {
        return byte; // ASCII, and Latin-1 from 0xA0 on
    }
    // Only 0x80 to 0x9F reach here, so the index is 0 to 31.
    const char16_t c = kHighControls[byte - 0x80];
    return c != 0 ? c : kReplacement;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string terminal_name_text(const char* bytes, size_t count) {
    std::string out;
    // This is only a lower bound, since each byte above 0x7F grows to two or three bytes.
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        append_utf8(out, shown_character(static_cast<uint8_t>(bytes[i])));
    }
    return out;
}

void console_name(const char* bytes, size_t count) {
    // Only a terminal gets the translation, so a file or pipe captures the model's bytes exactly.
    if (isatty(fileno(stdout))) {
        const std::string shown = terminal_name_text(bytes, count);
        console_write(shown.data(), shown.size());
    } else {
        console_write(bytes, count);
    }
}
