/*
 * Parses vxlview's arguments into a ViewCommand. The three flags only set booleans, each other
 * option takes the next argument as its value and checks it, and every remaining argument becomes
 * a file name. Numbers are checked by whole_number, colours by background_colour and house colours
 * by remap_from_name. The first bad option ends parsing, with a message left in error.
 */
#include "vxlview/command_line.h"

#include <cstring>

const char kViewUsage[] =
    "usage: vxlview [options] FILE.vxl...\n"
    "Shows VXL voxel units as Tiberian Sun and Red Alert 2 draw them: in a window, or with\n"
    "--png as a picture. Each VXL file's HVA file is read from beside it; for a main file\n"
    "(tank.vxl) the turret and barrel files named from it (tanktur.vxl, tankbarl.vxl) too.\n"
    "  --png OUT.png         write a picture instead of opening a window\n"
    "  --facings 1|8|16|32   a sheet of that many facings in the game's order (default 1)\n"
    "  --facing N            the body's facing, in 32nds of a turn from north (0-31)\n"
    "  --turret N            the turret's turn against the body, in 32nds (0-31)\n"
    "  --frame N             the HVA frame (from 0)\n"
    "  --scale K             pixels per voxel unit, 1-16 (default 1, the games' size)\n"
    "  --background transparent|#RRGGBB   (default transparent)\n"
    "  --remap gold|red|blue|green|orange|teal|purple|pink|none   house colour (default gold)\n"
    "  --palette FILE        a 768-byte palette (8-bit, or the games' 6-bit form)\n"
    "  --light N             turn the light by N eighths of a turn (0-7)\n"
    "  --grid                draw every section's box\n"
    "  --no-parts            do not look for turret and barrel files\n"
    "  --help                this text\n"
    "Window keys: Left/Right turn the body, Shift+Left/Right the turret, Up/Down zoom,\n"
    "Space pause, 1-9 show or hide section 1-9 (body/turret/barrel), R remap colour, L light,\n"
    "G boxes, H next HVA frame, F full screen, S save the picture as PNG, Escape quit.\n"
    "Exit codes: 0 done, 1 bad command line, 2 a file missing, 3 a file damaged,\n"
    "4 the picture could not be written or the window could not open.\n";

namespace {

// A whole decimal number in [lo, hi], nothing else in the text.
bool whole_number(const char* text, int lo, int hi, int& out) {
    // An empty value is refused; a leading sign is refused too, because '+' and '-' are not
    // digits.
    if (*text == '\0') return false;
    long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Stopping as soon as the value passes hi keeps long from overflowing on any length of
        // digits: "99999999999" with hi 16 fails at "99".
        if (v > hi) return false;
    }
    // Leading zeros are accepted, so "007" gives 7.
    if (v < lo) return false;
    out = static_cast<int>(v);
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "transparent" gives all four bytes 0, alpha included; "#FF8000" gives 255, 128, 0 and an alpha
// of 255. On a bad digit, out may already hold some colour bytes when false is returned.
bool background_colour(const char* text, uint8_t out[4]) {
    if (std::strcmp(text, "transparent") == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return true;
    }
    if (text[0] != '#' || std::strlen(text) != 7) return false;
    for (int k = 0; k < 3; ++k) {
        const int hi = hex_digit(text[1 + 2 * k]), lo = hex_digit(text[2 + 2 * k]);
        if (hi < 0 || lo < 0) return false;
        out[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    out[3] = 255;
    return true;
}

} // namespace

bool parse_view_command(int argc, const char* const* argv, ViewCommand& command, std::string& error) {
    // Resetting the command first keeps a previous call's files and options from carrying over.
    command = ViewCommand{};
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Empty text, a lone "-" and everything after "--" are taken as file names, so "-- --png"
        // names a file called "--png".
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            command.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            command.help = true;
            continue;
        }
        if (arg == "--grid") {
            command.view.grid = true;
            continue;
        }
        if (arg == "--no-parts") {
            command.no_parts = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        // The next argument is taken as the value even when it starts with '-', so "--png --grid"
        // writes a picture named "--grid".
        const char* value = argv[++i];
        bool ok = true;
        int n = 0;
        if (arg == "--png") {
            command.png_path = value;
            ok = *value != '\0';
        } else if (arg == "--palette") {
            command.palette_path = value;
            ok = *value != '\0';
        } else if (arg == "--facings") {
            // The range check allows 1 to 32, then only 1, 8, 16 and 32 pass, so "4" is refused.
            ok = whole_number(value, 1, 32, n) && (n == 1 || n == 8 || n == 16 || n == 32);
            command.facings = n;
        } else if (arg == "--facing") {
            ok = whole_number(value, 0, kFacingSteps - 1, command.view.facing);
        } else if (arg == "--turret") {
            ok = whole_number(value, 0, kFacingSteps - 1, command.view.turret);
        } else if (arg == "--frame") {
            // The upper bound 1 << 30 still fits in int, so n holds any accepted frame.
            ok = whole_number(value, 0, 1 << 30, n);
            command.view.frame = static_cast<uint32_t>(n);
        } else if (arg == "--scale") {
            ok = whole_number(value, 1, 16, command.view.scale);
        } else if (arg == "--light") {
            ok = whole_number(value, 0, kLightSteps - 1, command.view.light_step);
        } else if (arg == "--background") {
            ok = background_colour(value, command.view.background);
        } else if (arg == "--remap") {
            ok = remap_from_name(value, command.view.remap);
        } else {
            error = "unknown option " + arg;
            return false;
        }
        if (!ok) {
            error = "bad value for " + arg + ": \"" + value + "\"";
            return false;
        }
    }
    // --help alone is a valid command; without it at least one file is required.
    if (!command.help && command.files.empty()) {
        error = "no VXL file given";
        return false;
    }
    return true;
}
