#include "converter/driver/run_sequence.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A copy of the converter in a directory of its own, with or without a
// settings file beside it, run from that directory.
struct ConverterRun {
    std::string dir;
    std::string output;
    int exit_code = -1;
    bool trace_libraries = false; // the loader's log of every library it maps, in dir/ld.<pid>

    ConverterRun() {
        char tmpl[] = "/tmp/brickcast_run_XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
    }
    ~ConverterRun() { std::system(("rm -rf '" + dir + "'").c_str()); }

    void write_settings(const std::string& text) const {
        std::ofstream(dir + "BRICKCAST FE.ini", std::ios::binary) << text;
    }

    bool run() {
        std::string program = std::string(TOOLSET_BIN_DIR) + "/brickcast";
        if (access(program.c_str(), X_OK) != 0) return false;
        if (std::system(("cp '" + program + "' '" + dir + "brickcast'").c_str()) != 0) return false;
        // The palette and normals tables the converter reads beside itself.
        for (const char* data : {"palette.pal", "ts_normals.txt", "ra2_normals.txt"}) {
            std::string from = std::string(TOOLSET_BIN_DIR) + "/" + data;
            if (std::system(("cp '" + from + "' '" + dir + data + "'").c_str()) != 0) return false;
        }
        std::string out_path = dir + "stdout.txt";
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0 || !freopen(out_path.c_str(), "wb", stdout)) _exit(127);
            // The converter keeps its records until the process ends by design;
            // in sanitizer builds, leak reports at exit would change its exit code.
            const char* asan = getenv("ASAN_OPTIONS");
            std::string options =
                std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            // A run that reaches the viewer finds no display and ends at once,
            // whatever screen the test runs beside.
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            if (trace_libraries) {
                setenv("LD_DEBUG", "files", 1);
                setenv("LD_DEBUG_OUTPUT", (dir + "ld").c_str(), 1);
            }
            execl((dir + "brickcast").c_str(), "brickcast", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        output = slurp(out_path);
        return true;
    }

    // The loader's log (trace_libraries), all processes' files together.
    std::string library_log() const {
        std::string log;
        std::system(("cat '" + dir + "'ld.* > '" + dir + "ld-all.txt' 2>/dev/null").c_str());
        return slurp(dir + "ld-all.txt");
    }
};

const char kBanner[] = "BRICKCAST version 0.3 ";

} // namespace

TEST(RunSequence, DefaultMaterialReachesBareTriangles) {
    Material own{};
    Triangle triangles[3]{};
    triangles[1].material = &own;
    Mesh meshes[3]{};
    meshes[0].vertex_count = 4;
    meshes[1].vertex_count = 9;
    meshes[2].vertex_count = 0;
    Model model{};
    model.triangle_count = 3;
    model.triangles = triangles;
    model.mesh_count = 3;
    model.meshes = meshes;

    Material def;
    fill_default_material(&def);
    give_default_material(&model, &def);
    EXPECT_EQ(triangles[0].material, &def);
    EXPECT_EQ(triangles[1].material, &own);
    EXPECT_EQ(triangles[2].material, &def);
    EXPECT_EQ(def.diffuse[0], 127.0);
    EXPECT_EQ(def.maps, 0);
    EXPECT_EQ(def.normalmap_spannings_normalized, 1);

    EXPECT_EQ(largest_mesh_vertex_count(&model), 9u);
    model.mesh_count = 0;
    EXPECT_EQ(largest_mesh_vertex_count(&model), 0u);
}

TEST(RunSequence, ConsoleTextAndExitCodes) {
    struct Case {
        const char* name;
        const char* settings; // nullptr: no settings file
        std::string output;
    } cases[] = {
        {"missing settings file", nullptr, std::string(kBanner) + "3ds not found "},
        {"section header only", "[main]\r\n", std::string(kBanner) + "3ds not found "},
        {"missing source", "[main]\r\nsource=none.3ds\r\ndestination=out.vxl\r\n",
         std::string(kBanner) + "3ds not found "},
    };
    for (const Case& c : cases) {
        ConverterRun run;
        if (c.settings) run.write_settings(c.settings);
        if (!run.run()) GTEST_SKIP() << "brickcast is not built";
        EXPECT_EQ(run.output, c.output) << c.name;
        EXPECT_EQ(run.exit_code, 111) << c.name;
    }
}

// With the viewer enabled the run goes on to the viewer even when nothing
// was loaded; without a display it says so on one line and ends with 0.
TEST(RunSequence, ViewerWithoutDisplayEndsWithZero) {
    ConverterRun run;
    run.write_settings("[main]\r\nsource=none.3ds\r\nenable_viewer=1\r\n");
    if (!run.run()) GTEST_SKIP() << "brickcast is not built";
    const std::string start = std::string(kBanner) + "3ds not found \nno display for the viewer: ";
    EXPECT_EQ(run.output.substr(0, start.size()), start);
    EXPECT_EQ(run.output.find('\n', start.size()), std::string::npos) << run.output;
    EXPECT_EQ(run.exit_code, 0);
}

// SDL and the libraries it brings are mapped at the viewer gate, never by a
// run that does not reach the viewer.
TEST(RunSequence, SdlLoadedOnlyAtTheViewerGate) {
    struct Case {
        const char* settings;
        bool sdl;
    } cases[] = {
        {"[main]\r\nsource=none.3ds\r\nenable_viewer=0\r\n", false},
        {"[main]\r\nsource=none.3ds\r\nenable_viewer=1\r\n", true},
    };
    for (const Case& c : cases) {
        ConverterRun run;
        run.trace_libraries = true;
        run.write_settings(c.settings);
        if (!run.run()) GTEST_SKIP() << "brickcast is not built";
        const std::string log = run.library_log();
        ASSERT_NE(log.find("libc.so"), std::string::npos) << "no loader log";
        EXPECT_EQ(log.find("libSDL2") != std::string::npos, c.sdl) << c.settings;
    }
}

// assimp and the mesh-format module are mapped only when a model in one of its
// formats is opened: a 3DS run maps neither (so the program does not link
// assimp). Without the module such a model is unreadable, the module and the
// loader's reason named; a module file the loader refuses is the one named.
TEST(RunSequence, MeshModuleOpenedOnlyForItsFormats) {
    const std::string sample = std::string(TOOLSET_SOURCE_DIR) + "/samples/tank.3ds";
    const std::string module = std::string(TOOLSET_BIN_DIR) + "/libbrickcast_meshes.so";
    const char kTetrahedron[] = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n";
    enum class Beside { module, nothing, not_a_library };
    struct Case {
        const char* model;
        Beside beside;
        bool mapped;        // assimp and the module in the loader's log
        const char* output; // a piece of the console text
    } cases[] = {
        {"tank.3ds", Beside::module, false, " 232 vertices  100 triangles"},
        {"m.obj", Beside::module, true, "read m.obj as OBJ  4 vertices  4 triangles"},
        {"m.obj", Beside::nothing, false,
         "OBJ file unreadable: the module libbrickcast_meshes.so could not be loaded: "},
        {"m.obj", Beside::not_a_library, false, "libbrickcast_meshes.so could not be loaded: "},
    };
    for (const Case& c : cases) {
        ConverterRun run;
        run.trace_libraries = true;
        if (c.beside == Beside::module && std::system(("cp '" + module + "' '" + run.dir + "'").c_str()) != 0)
            GTEST_SKIP() << "the mesh module is not built";
        if (c.beside == Beside::not_a_library)
            std::ofstream(run.dir + "libbrickcast_meshes.so") << "not a library";
        std::ofstream(run.dir + "m.obj") << kTetrahedron;
        const std::string source = std::string(c.model) == "m.obj" ? run.dir + "m.obj" : sample;
        run.write_settings("[main]\r\nsource=" + source + "\r\nenable_viewer=0\r\n");
        if (!run.run()) GTEST_SKIP() << "brickcast is not built";
        const std::string log = run.library_log();
        ASSERT_NE(log.find("libc.so"), std::string::npos) << "no loader log";
        EXPECT_EQ(log.find("libassimp") != std::string::npos, c.mapped) << c.model;
        EXPECT_EQ(log.find("calling init: " + run.dir + "libbrickcast_meshes.so") != std::string::npos,
                  c.mapped)
            << c.model;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
        if (c.beside == Beside::not_a_library) {
            EXPECT_NE(run.output.find(run.dir + "libbrickcast_meshes.so: "), std::string::npos) << run.output;
        }
        EXPECT_EQ(run.exit_code, 111) << run.output;
    }
}

// The bundled sample converted with the settings ./run writes; the console
// text is compared byte for byte with the recorded run (names are echoed with
// their terminating zero bytes).
TEST(RunSequence, SampleTankRun) {
    std::string source_dir = TOOLSET_SOURCE_DIR;
    std::string sample = source_dir + "/samples/tank.3ds";
    if (access(sample.c_str(), R_OK) != 0) GTEST_SKIP() << "no sample model";
    ConverterRun run;
    std::string settings =
        "[main]\r\n"
        "source=" +
        sample +
        "\r\n"
        "destination=" +
        run.dir +
        "tank.vxl\r\n"
        "voxel_resolution=60\r\nmodel_scaler=1\r\nflip_x=0\r\nflip_y=0\r\nflip_z=0\r\n"
        "estimate_origin=0\r\nsgn=1\r\nmaterials=1\r\ntextures=1\r\nswap_xy=0\r\nswap_yz=0\r\n"
        "swap_zx=0\r\nenable_viewer=0\r\nvoxel_dot_distance=0.7\r\nnormals_palette_id=2\r\n"
        "skybox=\r\nresolution=2\r\nuse_skybox=0\r\nviewer_only=0\r\njdv=0\r\n"
        "high_quality_voxelization=0\r\nvoxel_supersampling_level=1\r\n";
    run.write_settings(settings);
    if (!run.run()) GTEST_SKIP() << "brickcast is not built";
    EXPECT_EQ(run.output, slurp(source_dir + "/converter/driver/tests/sample_run.txt"));
    EXPECT_EQ(run.exit_code, 111);
    for (const char* name :
         {"tank.vxl", "tank.hva", "tanktur.vxl", "tanktur.hva", "tankbarl.vxl", "tankbarl.hva"})
        EXPECT_EQ(access((run.dir + name).c_str(), R_OK), 0) << name;
}
