// Access to the settings file "BRICKCAST FE.ini" (beside the converter, or in
// the user's config folder when the converter's folder cannot be written) and
// to the data files beside the converter.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kSettingsBuffer = 299;

// Fixed at start-up by init_settings_paths and kept for the whole run.
extern char program_dir[kSettingsBuffer]; // with its trailing separator
extern char ininame[kSettingsBuffer];     // "BRICKCAST FE.ini"
extern char ini_path[kSettingsBuffer];    // program_dir + ininame, or the per-user file

void init_settings_paths();

// Opens program_dir + name for reading (mode is a read mode), or, when there is
// no such file, the one in the installed data folder (../share/brickcast from
// program_dir); nullptr when neither opens or when the one found is no regular
// file.
FILE* open_beside_program(const char* name, const char* mode);

// key is the key name followed by "=". Always fills value (kSettingsBuffer
// bytes): the value text, or "ini missing" / "target not found".
bool read_ini_value(const char* key, char* value);

// Reads key (without "=") of section main through the profile reader, which
// compares key names exactly: for `resolution` and `skybox`, whose names are
// tails of other keys. value (kSettingsBuffer bytes) gets "error" when absent.
void read_profile_value(const char* key, char* value);

// Conversions of a value text as the converter applies them (C locale, longest prefix).
long ini_integer(const char* text); // 0 when there are no digits; saturates at 32-bit int
double ini_real(const char* text);  // 0.0 when nothing converts
uint8_t ini_low8(const char* text); // ini_integer kept in 8 bits
