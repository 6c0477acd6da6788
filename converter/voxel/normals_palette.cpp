/*
 * Loads the game's normals table from a text file beside the program and finds the table vector
 * nearest a normal. The palette id chooses both the file and how many leading vectors are
 * searched. load_normals_table opens the file and hands it to read_normals_numbers, which zeroes
 * the table and fills it as a flat x, y, z array, so entries the file does not reach stay zero
 * vectors. nearest_normal_index then scans the first 36 or 244 entries linearly.
 */
#include "converter/voxel/normals_palette.h"

#include <cstdlib>
#include <cstring>

#include "common/c_numbers.h"
#include "common/console.h"
#include "converter/driver/settings.h"

namespace {

// 256 vectors of three numbers, so 768; tokens past this are counted but not stored.
constexpr int kTableNumbers = kNormalsTableCapacity * 3;
// Lines of a normals file were read 297 characters at a time; a longer token
// keeps its first 297 characters (its numeric prefix is all that counts).
constexpr int kTokenLimit = 297;

bool is_separator(int c) {
    // '\r' too: a file written with CRLF line ends reads as in text mode.
    return c == '\n' || c == '\t' || c == ' ' || c == ',' || c == '\r';
}

} // namespace

uint8_t read_normals_palette_id() {
    char value[kSettingsBuffer];
    if (!read_ini_value("normals_palette_id=", value)) {
        return kNormalsPaletteRa2;
    }
    return ini_low8(value);
}

int normals_search_count(uint8_t normals_palette_id) {
    return normals_palette_id == kNormalsPaletteRa2 ? 244 : 36;
}

const char* normals_file_name(uint8_t normals_palette_id) {
    return normals_palette_id == kNormalsPaletteRa2 ? "ra2_normals.txt" : "ts_normals.txt";
}

int read_normals_numbers(FILE* file, NormalsTable& table) {
    std::memset(&table, 0, sizeof table);
    double* numbers = &table.vectors[0][0];
    int count = 0;
    char token[kTokenLimit + 1];
    int length = 0;
    // Ends the current token; a run of separators gives length 0, so it yields no number.
    auto flush = [&] {
        if (length == 0) {
            return;
        }
        token[length] = '\0';
        if (count < kTableNumbers) {
            numbers[count] = c_real_prefix(token); // 0.0 without a numeric prefix
        }
        ++count;
        length = 0;
    };
    // Characters past kTokenLimit are dropped, but the token still runs to the next separator.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (is_separator(c)) {
            flush();
        } else if (length < kTokenLimit) {
            token[length++] = static_cast<char>(c);
        }
    }
    // Keeps a last token that has no separator after it.
    flush();
    return count;
}

bool load_normals_table(NormalsTable& table, uint8_t normals_palette_id) {
    const char* name = normals_file_name(normals_palette_id);
    FILE* file = open_beside_program(name, "r");
    if (file == nullptr) {
        std::memset(&table, 0, sizeof table);
        console_print("\ncannot open normals file %s ", name);
        return false;
    }
    const int count = read_normals_numbers(file, table);
    std::fclose(file);
    // For id 4 this is 244 * 3 = 732 numbers.
    const int needed = normals_search_count(normals_palette_id) * 3;
    if (count < needed) {
        console_print("\nnormals file %s is short: %d of %d numbers ", name, count, needed);
    } else if (count > kTableNumbers) {
        console_print("\nnormals file %s holds more than %d numbers; the rest is ignored ", name,
                      kTableNumbers);
    }
    // A short or overlong file still counts as loaded; only a file that cannot be opened returns
    // false.
    return true;
}

uint8_t nearest_normal_index(double x, double y, double z, const NormalsTable& table,
                             uint8_t normals_palette_id) {
    const int count = normals_search_count(normals_palette_id);
    // 100 is a squared distance, so only vectors nearer than 10 are taken; a NaN distance fails
    // the strict test and leaves 255.
    double best = 100.0;
    uint8_t result = 255;
    for (int i = 0; i < count; ++i) {
        const double dx = table.vectors[i][0] - x;
        const double dy = table.vectors[i][1] - y;
        const double dz = table.vectors[i][2] - z;
        const double d = dx * dx + dy * dy + dz * dz;
        if (d < best) {
            best = d;
            result = static_cast<uint8_t>(i);
        }
    }
    return result;
}
