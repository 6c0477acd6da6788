// Where the running program lives. The converter and the front end find their
// settings file and data files beside their own executable, not in the
// current directory.
#pragma once

#include <string>

// Full path of the running executable, symbolic links resolved; empty when
// the system cannot tell.
std::string module_file_name();

// Directory of the running executable with its trailing separator. When the
// executable's path is unknown, "./" (the current directory) is used.
std::string program_directory();
