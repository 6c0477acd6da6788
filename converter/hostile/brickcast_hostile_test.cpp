// brickcast in the surroundings real users have: no display, read-only and
// unwritable folders, a full file system, FIFOs and devices where files
// should be, very long paths and file names that are not UTF-8. Every run is
// the real program in a child, bounded in time; each must end by itself with
// its documented exit code (111 after a conversion, 0 after the viewer), say
// what went wrong in words, keep what was there before and leave no
// half-written file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/lib/bounded_child.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 60;
constexpr int kConverted = 111;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of its own (readable by everybody, so that a run as nobody can
// reach the program), removed at the end.
struct Scratch {
    std::string path; // with a trailing '/'
    Scratch() {
        char pattern[] = "/tmp/brickcast_hostile_XXXXXX";
        path = std::string(mkdtemp(pattern)) + "/";
        chmod(path.c_str(), 0755);
    }
    ~Scratch() {
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(path, ignored))
            if (e.is_directory(ignored)) chmod(e.path().c_str(), 0755);
        fs::remove_all(path, ignored);
    }
};

// The settings the front end writes, with a model, a destination and the viewer's flags.
std::string settings(const std::string& source, const std::string& destination, int viewer_only = 0) {
    const int viewer = viewer_only;
    return "[main]\r\nsource=" + source + "\r\ndestination=" + destination +
           "\r\nvoxel_resolution=40\r\nmodel_scaler=1\r\nflip_x=1\r\nflip_y=0\r\nflip_z=0\r\nestimate_origin="
           "0\r\n"
           "sgn=1\r\nmaterials=1\r\ntextures=1\r\nswap_xy=1\r\nswap_yz=0\r\nswap_zx=0\r\nenable_viewer=" +
           std::to_string(viewer) +
           "\r\nvoxel_dot_distance=0.7\r\nnormals_palette_id=4\r\nskybox=\r\nresolution=0\r\nuse_skybox=0\r\n"
           "viewer_only=" +
           std::to_string(viewer_only) +
           "\r\njdv=0\r\nhigh_quality_voxelization=0\r\nvoxel_supersampling_level=1\r\n";
}

// brickcast and its data files copied into folder (created as needed).
bool install_converter(const std::string& folder) {
    const std::string bin = std::string(TOOLSET_BIN_DIR) + "/";
    if (access((bin + "brickcast").c_str(), X_OK) != 0) return false;
    std::error_code error;
    fs::create_directories(folder, error);
    for (const char* name : {"brickcast", "palette.pal", "ts_normals.txt", "ra2_normals.txt"})
        fs::copy_file(bin + name, folder + name, fs::copy_options::overwrite_existing, error);
    return !error;
}

// The sample tank and its map in folder.
void put_sample(const std::string& folder) {
    fs::copy_file(std::string(TOOLSET_SOURCE_DIR) + "/samples/tank.3ds", folder + "tank.3ds");
    fs::copy_file(std::string(TOOLSET_SOURCE_DIR) + "/samples/tanktex.bmp", folder + "tanktex.bmp");
}

// The environment every run gets: no display unless a case sets one, and
// no leak report from the sanitizers (the converter keeps its records until
// it ends, by design).
const std::vector<std::string> kEnvironment = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"};
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

// Runs the converter installed in folder; prepare (in the child, before
// the start) may return kChildSkipped.
ChildRun run_converter(const std::string& folder, const std::function<bool()>& prepare = nullptr) {
    return run_bounded(
        [&] {
            if (prepare && !prepare()) return kChildSkipped;
            exec_in(folder, folder + "brickcast", {"brickcast"}, kEnvironment, kNoDisplay);
        },
        kSeconds);
}

// A run that ended by itself, neither killed nor crashed.
void expect_clean_end(const ChildRun& run, int code) {
    ASSERT_TRUE(run.finished) << "did not end within " << kSeconds << " s:\n" << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << ":\n" << run.output;
    EXPECT_EQ(run.exit_code, code) << run.output;
}

} // namespace

TEST(BrickcastHostile, NoDisplayEndsTheViewerWithItsLine) {
    Scratch s;
    ASSERT_TRUE(install_converter(s.path)) << "brickcast is not built";
    put_sample(s.path);
    write_file(s.path + "BRICKCAST FE.ini", settings(s.path + "tank.3ds", "", 1));
    const ChildRun run = run_converter(s.path);
    expect_clean_end(run, 0);
    EXPECT_NE(run.output.find("no display for the viewer: "), std::string::npos) << run.output;
}

// The destination's folder cannot be written: read-only (a read-only mount,
// which root cannot write either) or without write permission (run as
// nobody when the test runs as root). The old files stay, no temporary is
// left, the console says why, and the run ends as a conversion does.
TEST(BrickcastHostile, UnwritableDestinationFolderKeepsTheOldFiles) {
    for (const bool read_only_mount : {true, false}) {
        SCOPED_TRACE(read_only_mount ? "read-only mount" : "no write permission");
        Scratch s;
        ASSERT_TRUE(install_converter(s.path)) << "brickcast is not built";
        put_sample(s.path);
        const std::string out = s.path + "out/";
        fs::create_directory(out);
        write_file(out + "tank.vxl", "old vxl");
        write_file(s.path + "BRICKCAST FE.ini", settings(s.path + "tank.3ds", out + "tank.vxl"));
        const bool root = geteuid() == 0;
        if (!read_only_mount) {
            chmod(out.c_str(), 0555);
            // The program's folder itself may be written: the settings file
            // stays beside the converter.
            chmod(s.path.c_str(), 0777);
        }
        const ChildRun run = run_converter(s.path, [&] {
            if (read_only_mount) return make_read_only(out);
            return !root || become_nobody();
        });
        if (run.exit_code == kChildSkipped) {
            std::cout << "skipped: cannot make a read-only mount here (needs root and mount namespaces)\n";
            continue;
        }
        expect_clean_end(run, kConverted);
        EXPECT_NE(run.output.find("cannot write " + out + "tank.vxl: "), std::string::npos) << run.output;
        EXPECT_EQ(slurp(out + "tank.vxl"), "old vxl");
        EXPECT_EQ(names_in(out), std::vector<std::string>{"tank.vxl"});
    }
}

// A full file system under the destination (a small tmpfs, filled): the
// writes fail with the system's words and the old file is intact. The
// check runs inside the child, whose mount nobody else sees.
TEST(BrickcastHostile, FullFileSystemKeepsTheOldFiles) {
    Scratch s;
    ASSERT_TRUE(install_converter(s.path)) << "brickcast is not built";
    put_sample(s.path);
    const std::string out = s.path + "out/";
    fs::create_directory(out);
    write_file(s.path + "BRICKCAST FE.ini", settings(s.path + "tank.3ds", out + "tank.vxl"));
    const ChildRun run = run_bounded(
        [&] {
            if (!mount_private_tmpfs(out, "size=64k")) return kChildSkipped;
            write_file(out + "tank.vxl", "old vxl");
            {
                std::ofstream filler(out + "filler", std::ios::binary);
                const std::string block(4096, 'f');
                while (filler.write(block.data(), long(block.size())) && filler.flush()) {
                }
            }
            const ChildRun inner = run_bounded(
                [&]() -> int {
                    exec_in(s.path, s.path + "brickcast", {"brickcast"}, kEnvironment, kNoDisplay);
                },
                kSeconds - 10);
            std::fwrite(inner.output.data(), 1, inner.output.size(), stdout); // names hold zero bytes
            const bool kept = slurp(out + "tank.vxl") == "old vxl" &&
                              names_in(out) == std::vector<std::string>{"filler", "tank.vxl"};
            std::printf("\nkept=%d exit=%d\n", kept ? 1 : 0, inner.exited ? inner.exit_code : -1);
            std::fflush(stdout);
            return 0;
        },
        kSeconds);
    if (run.exit_code == kChildSkipped) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    expect_clean_end(run, 0);
    EXPECT_NE(run.output.find("cannot write " + out + "tank.vxl: No space left on device"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("kept=1 exit=111"), std::string::npos) << run.output;
}

// Console output into a full device: the conversion still happens.
TEST(BrickcastHostile, ConsoleOnAFullDeviceStillConverts) {
    Scratch s;
    ASSERT_TRUE(install_converter(s.path)) << "brickcast is not built";
    put_sample(s.path);
    write_file(s.path + "BRICKCAST FE.ini", settings(s.path + "tank.3ds", s.path + "tank.vxl"));
    const ChildRun run = run_bounded(
        [&] {
            if (!freopen("/dev/full", "w", stdout)) return kChildSkipped;
            exec_in(s.path, s.path + "brickcast", {"brickcast"}, kEnvironment, kNoDisplay);
        },
        kSeconds);
    if (run.exit_code == kChildSkipped) GTEST_SKIP() << "no /dev/full here";
    expect_clean_end(run, kConverted);
    EXPECT_TRUE(fs::exists(s.path + "tank.vxl"));
    EXPECT_TRUE(fs::exists(s.path + "tank.hva"));
}

// A FIFO would block the converter's open for ever and a device never end:
// as the model, and as the model's map picture.
TEST(BrickcastHostile, FifosAndDevicesAsModelOrMapAreRefused) {
    struct Case {
        const char* name;
        const char* model_special; // "" : the model is the sample
        const char* map_special;   // "" : the map is the sample's
    } const cases[] = {
        {"FIFO as the model", "fifo", ""},         {"/dev/zero as the model", "/dev/zero", ""},
        {"a folder as the model", "folder", ""},   {"FIFO as the map", "", "fifo"},
        {"/dev/zero as the map", "", "/dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        ASSERT_TRUE(install_converter(s.path)) << "brickcast is not built";
        put_sample(s.path);
        auto make_special = [&](const std::string& at, const std::string& kind) {
            fs::remove(at);
            if (kind == "fifo")
                ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
            else if (kind == "folder")
                fs::create_directory(at);
            else
                fs::create_symlink(kind, at);
        };
        std::string model = s.path + "tank.3ds";
        if (*c.model_special != '\0') make_special(model = s.path + "special.3ds", c.model_special);
        if (*c.map_special != '\0') make_special(s.path + "tanktex.bmp", c.map_special);
        write_file(s.path + "BRICKCAST FE.ini", settings(model, s.path + "tank.vxl"));
        const ChildRun run = run_converter(s.path);
        expect_clean_end(run, kConverted);
        if (*c.model_special != '\0') {
            EXPECT_NE(run.output.find("3ds not found (not a regular file) "), std::string::npos)
                << run.output;
        } else {
            EXPECT_NE(run.output.find("tanktex.bmp is not a regular file "), std::string::npos) << run.output;
            EXPECT_TRUE(fs::exists(s.path + "tank.vxl"));
        }
    }
}

// 4,000 characters: a model path longer than the converter's 297-character
// settings line (read cut, so not found), and the converter itself in a
// folder that deep (longer than its 299-byte path buffers: no settings file
// is opened rather than a wrong one).
TEST(BrickcastHostile, PathsOf4000CharactersEndAsNotFound) {
    Scratch s;
    std::string deep = s.path;
    while (deep.size() < 4000)
        deep += std::string(std::min<size_t>(200, 4000 - deep.size()), 'd') + "/";
    ASSERT_TRUE(install_converter(deep)) << "brickcast is not built";
    put_sample(deep);
    ASSERT_TRUE(install_converter(s.path));
    for (const std::string& folder : {s.path, deep}) {
        SCOPED_TRACE(folder.size());
        write_file(folder + "BRICKCAST FE.ini", settings(deep + "tank.3ds", s.path + "tank.vxl"));
        const ChildRun run = run_converter(folder);
        expect_clean_end(run, kConverted);
        EXPECT_NE(run.output.find("3ds not found "), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(s.path + "tank.vxl"));
    }
}

// File and folder names that are not UTF-8 (Latin-1 bytes, as a Windows
// model's names often are) are used byte for byte.
TEST(BrickcastHostile, NamesThatAreNotUtf8AreUsedByteForByte) {
    Scratch s;
    const std::string folder = s.path + "m\xf6"
                                        "dels\xff/";
    ASSERT_TRUE(install_converter(folder)) << "brickcast is not built";
    put_sample(folder);
    fs::rename(folder + "tank.3ds", folder + "t\xe4nk.3ds");
    write_file(folder + "BRICKCAST FE.ini", settings(folder + "t\xe4nk.3ds", folder + "\xe9t\xe9.vxl"));
    const ChildRun run = run_converter(folder);
    expect_clean_end(run, kConverted);
    EXPECT_TRUE(fs::exists(folder + "\xe9t\xe9.vxl")) << run.output;
    EXPECT_TRUE(fs::exists(folder + "\xe9t\xe9.hva")) << run.output;
}
