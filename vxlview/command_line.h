// vxlview's command line. Numbers are whole decimal numbers in the C locale;
// a bad command line is exit code 1 with the usage text.
#pragma once

#include <string>
#include <vector>

#include "vxlview/render.h"

struct ViewCommand {
    std::vector<std::string> files;
    std::string png_path; // empty: open the window
    std::string palette_path;
    int facings = 1;
    bool no_parts = false;
    bool help = false;
    ViewSettings view;
};

extern const char kViewUsage[];

// False with a message naming the bad argument.
bool parse_view_command(int argc, const char* const* argv, ViewCommand& command, std::string& error);
