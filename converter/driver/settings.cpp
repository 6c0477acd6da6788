#include "converter/driver/settings.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/c_numbers.h"
#include "common/data_location.h"
#include "common/module_path.h"
#include "common/profile.h"
#include "common/regular_file.h"
#include "common/settings_location.h"

char program_dir[kSettingsBuffer];
char ininame[kSettingsBuffer];
char ini_path[kSettingsBuffer];

namespace {

// Longest piece of a line tested on its own: fgets into the 299-byte line
// buffer with room for 297 characters.
constexpr int kPieceLength = 297;

// Copies text into a kSettingsBuffer-byte buffer; false (buffer emptied) when it does not fit.
bool copy_fitting(char* buffer, const std::string& text) {
    if (text.size() >= static_cast<size_t>(kSettingsBuffer)) {
        buffer[0] = '\0';
        return false;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Reads the next piece of a line as a text-mode stream on Windows delivers
// it: each CR LF pair becomes one LF, and a piece ends after its LF or after
// kPieceLength characters. False at the end of the file with nothing read.
bool read_piece(FILE* f, char* piece) {
    int length = 0;
    while (length < kPieceLength) {
        int c = getc(f);
        if (c == EOF) break;
        if (c == '\r') {
            int next = getc(f);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                ungetc(next, f);
            }
        }
        piece[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    piece[length] = '\0';
    return length > 0;
}

} // namespace

void init_settings_paths() {
    // When a path is too long for the buffers, the paths stay empty and no
    // settings or data file is opened rather than a wrong one. The settings
    // file sits beside the program or, when that folder cannot be written,
    // in the user's config folder: the front end follows the same rule.
    std::string dir = program_directory();
    copy_fitting(ininame, "BRICKCAST FE.ini");
    if (!copy_fitting(program_dir, dir) || !copy_fitting(ini_path, settings_file_path(dir))) {
        program_dir[0] = '\0';
        ini_path[0] = '\0';
    }
}

FILE* open_beside_program(const char* name, const char* mode) {
    char name_buffer[kSettingsBuffer];
    char path_buffer[kSettingsBuffer];
    if (program_dir[0] == '\0') return nullptr;
    if (!copy_fitting(name_buffer, name)) return nullptr;
    if (!copy_fitting(path_buffer, std::string(program_dir) + name_buffer)) return nullptr;
    // Every mode used is a read mode ("rt", "rb", "r"); "t" is a Windows mode
    // letter and line ends are handled by the readers, so all open the same
    // way. A FIFO in the file's place would block the open and a device never
    // end: only a regular file is opened, anything else counts as missing.
    (void)mode;
    RegularFile opened = open_regular_file(path_buffer);
    if (opened.file != nullptr || opened.not_regular || errno != ENOENT) return opened.file;
    // An installed converter keeps its data files in the installed data
    // folder; one beside the program (a build folder, a changed palette) wins.
    if (!copy_fitting(path_buffer, installed_data_directory(program_dir) + name_buffer)) return nullptr;
    return open_regular_file(path_buffer).file;
}

bool read_ini_value(const char* key, char* value) {
    // ini_path, not a data file's search: the settings never come from the
    // installed data folder. Line ends are handled by read_piece.
    FILE* f = ini_path[0] != '\0' ? fopen(ini_path, "r") : nullptr;
    if (!f) {
        strcpy(value, "ini missing");
        return false;
    }
    // Plain substring search over each piece; sections are not considered.
    char piece[kSettingsBuffer];
    bool found = false;
    while (read_piece(f, piece)) {
        if (strstr(piece, key)) {
            found = true;
            break;
        }
    }
    fclose(f);
    if (!found) {
        strcpy(value, "target not found");
        return false;
    }
    size_t length = strlen(piece);
    if (length > 0 && piece[length - 1] == '\n') piece[length - 1] = '\0';
    const char* equals = strchr(piece, '=');
    // A piece always fits the value buffer (kPieceLength < kSettingsBuffer).
    strcpy(value, equals ? equals + 1 : "");
    return true;
}

void read_profile_value(const char* key, char* value) {
    get_profile_string("main", key, "error", value, kSettingsBuffer, ini_path);
}

// Kept within the range of a 32-bit int, where the converter's integer
// reading saturates, so "4294967296" stays nonzero in its low 8 bits.
long ini_integer(const char* text) {
    long value = c_integer_prefix(text);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return value;
}

double ini_real(const char* text) {
    return c_real_prefix(text);
}

uint8_t ini_low8(const char* text) {
    return static_cast<uint8_t>(ini_integer(text));
}
