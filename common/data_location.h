// Where installed data files are kept: a program in <prefix>/bin finds them
// in <prefix>/share/brickcast, wherever the prefix lies (a package, a
// cmake --install prefix, a DESTDIR tree).
#pragma once

#include <string>

// The installed data folder for programs in program_dir (with its trailing
// separator), with its own trailing separator.
std::string installed_data_directory(const std::string& program_dir);
