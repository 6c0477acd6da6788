// Where the settings file "BRICKCAST FE.ini" is kept. The converter and the
// front end both ask here, so they always read and write the same file.
#pragma once

#include <string>

// The settings file of the programs in program_dir (with its trailing
// separator): beside them when program_dir can be written (a build folder,
// a portable copy: the file travels with the programs) or when a settings
// file that may be written is there already (it is then rewritten in place),
// else in
// user_settings_directory(), which is made (mode 0700) when missing so that
// the front end can write the file there. Installed programs (see
// installed_programs) always use the user's folder: a bin folder that its
// owner may write, root's /usr/bin or a prefix in the home folder, is no
// place for one user's settings. Beside the programs after all when no home
// folder is known.
std::string settings_file_path(const std::string& program_dir);

// True when program_dir is the bin folder of an installed prefix: the
// installed data folder (installed_data_directory) exists beside it.
bool installed_programs(const std::string& program_dir);

// $XDG_CONFIG_HOME/brickcast/, or $HOME/.config/brickcast/ when that variable
// is unset, empty or not an absolute path; the home folder comes from the
// password database when HOME is unset. Empty when no home is known.
std::string user_settings_directory();

// True when the running user may make files in dir. The superuser passes
// every permission check, so it is held to the folder's permission bits for
// its class (owner, group, others): a folder of mode 0555 is read-only for
// root as for everyone else.
bool folder_writable(const std::string& dir);

// True when the running user may write the regular file at path, under the
// same rule for the superuser (a file of mode 0444 is read-only for root).
bool file_writable(const std::string& path);
