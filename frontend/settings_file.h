// The front end's settings-file object: one profile file, read and written
// key by key in section "main" through our own profile functions (never a
// toolkit settings class, which would escape backslashes and reorder keys).
//
// Every read opens the file anew and stands alone; every write goes to the
// file at once, rewriting an existing key's line in place and appending a new
// key at the end of the section (see common/profile.h).
#pragma once

#include <string>

// Strict readings of a whole value text, used for the file's values and the
// form's edit texts alike. Blanks around the text are ignored; anything else
// that is not part of the number makes the text malformed.
//   integer: optional sign and decimal digits, within the range of int.
//   real: decimal digits with an optional fraction after a full stop and an
//         optional exponent, whatever the user's locale; finite.
bool parse_integer_text(const std::string& text, int* value);
bool parse_real_text(const std::string& text, double* value);

class SettingsFile {
  public:
    explicit SettingsFile(std::string path);

    const std::string& path() const { return path_; }

    // The value text of key, or default_text when the file or the key is absent.
    std::string read_text(const char* section, const char* key, const std::string& default_text) const;
    // Absent, empty or malformed values give the default.
    int read_integer(const char* section, const char* key, int default_value) const;
    double read_real(const char* section, const char* key, double default_value) const;

    // A value holding a line end cannot be stored in a line-based file: it
    // would split its line and the rest could read back as another key.
    static bool storable(const std::string& value) {
        return value.find_first_of("\r\n") == std::string::npos;
    }

    // False when the file cannot be written (errno tells why) or the value
    // is not storable (errno EINVAL).
    bool write_text(const char* section, const char* key, const std::string& value);
    bool write_integer(const char* section, const char* key, int value);
    // The shortest decimal text that reads back as the same number.
    bool write_real(const char* section, const char* key, double value);

  private:
    std::string path_;
};
