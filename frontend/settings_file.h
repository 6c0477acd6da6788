// The front end's settings-file object: one profile file, read and written
// in section "main" through our own profile functions (never a toolkit
// settings class, which would escape backslashes and reorder keys).
//
// The form reads the file once when it starts and writes it once per save,
// rewriting existing keys' lines in place and appending new keys at the end
// of the section (see common/profile.h): a settings file of many megabytes
// costs one pass, not one per key.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Strict readings of a whole value text, used for the file's values and the
// form's edit texts alike. Blanks around the text are ignored; anything else
// that is not part of the number makes the text malformed.
//   integer: optional sign and decimal digits, within the range of int.
//   real: decimal digits with an optional fraction after a full stop and an
//         optional exponent, whatever the user's locale; finite.
bool parse_integer_text(const std::string& text, int* value);
bool parse_real_text(const std::string& text, double* value);

// One reading of a section: every key the form reads comes from it.
class SettingsSection {
  public:
    explicit SettingsSection(std::vector<std::pair<std::string, std::string>> entries);

    // The value text of key, or default_text when the key is absent.
    std::string text(const char* key, const std::string& default_text) const;
    // Absent, empty or malformed values give the default.
    int integer(const char* key, int default_value) const;
    double real(const char* key, double default_value) const;

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

class SettingsFile {
  public:
    explicit SettingsFile(std::string path);

    const std::string& path() const { return path_; }

    // Reads the file once; a missing or unreadable file is an empty section.
    SettingsSection read_section(const char* section) const;

    // A value holding a line end cannot be stored in a line-based file: it
    // would split its line and the rest could read back as another key.
    static bool storable(const std::string& value) {
        return value.find_first_of("\r\n") == std::string::npos;
    }

    // Sets every (key, value) of entries in section with one reading and one
    // writing of the file (see common/profile.h for how a file is written).
    // False when the file cannot be written; error() then says why.
    bool write_values(const char* section, const std::vector<std::pair<std::string, std::string>>& entries);
    const std::string& error() const { return error_; }

    // The texts of the value encodings: integers in decimal, reals as the
    // shortest plain decimal text that reads back as the same number (no
    // exponent: 100000, 0.7).
    static std::string integer_text(int value);
    static std::string real_text(double value);

  private:
    std::string path_;
    std::string error_;
};
