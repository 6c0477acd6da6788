// vxlview: shows VXL voxel units as the games draw them, in a window or as
// PNG sheets. Exit codes: 0 done, 1 bad command line, 2 missing file,
// 3 damaged file, 4 picture not written or no window.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/data_location.h"
#include "common/module_path.h"
#include "common/path_text.h"
#include "common/png_writer.h"
#include "vxlview/command_line.h"
#include "vxlview/sdl/window_loop.h"
#include "vxlview/view_scene.h"

namespace {

// The normals tables and the palette: beside the program (a build folder) or,
// for installed programs, in the installed data folder, as the converter
// finds them.
std::string data_directory() {
    const std::string beside = program_directory();
    if (access((beside + "ts_normals.txt").c_str(), R_OK) == 0) return beside;
    const std::string installed = installed_data_directory(beside);
    if (access((installed + "ts_normals.txt").c_str(), R_OK) == 0) return installed;
    return beside;
}

} // namespace

int main(int argc, char** argv) {
    ViewCommand command;
    std::string error;
    if (!parse_view_command(argc, argv, command, error)) {
        std::fprintf(stderr, "vxlview: %s\n%s", error.c_str(), kViewUsage);
        return kExitUsage;
    }
    if (command.help) {
        std::fputs(kViewUsage, stdout);
        return kExitOk;
    }
    const bool window = command.png_path.empty();
    ViewScene scene;
    if (int code = load_view_scene(command.files, command.no_parts, command.palette_path, data_directory(),
                                   scene, error)) {
        ReportProblem("vxlview: " + error, window);
        return code;
    }
    if (command.view.frame >= scene.frame_count) {
        ReportProblem("vxlview: --frame " + std::to_string(command.view.frame) + ": the unit has " +
                          std::to_string(scene.frame_count) + (scene.frame_count == 1 ? " frame" : " frames"),
                      window);
        return kExitUsage;
    }
    if (window) return RunViewWindow(scene, command.view, path_name_part(command.files.front()));

    Picture picture;
    std::vector<uint8_t> png;
    if (!render_sheet(scene, command.view, command.facings, picture, error) ||
        !encode_picture_png(picture, png, error) || !write_file_bytes(command.png_path, png, error)) {
        std::fprintf(stderr, "vxlview: %s\n", error.c_str());
        return 4;
    }
    return kExitOk;
}
