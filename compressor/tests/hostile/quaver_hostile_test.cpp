// The compressor in hostile surroundings, each run bounded in time: no display, read-only,
// unwritable and full folders, FIFOs and devices as inputs (also named in a list file), a path
// of 4,000 characters and file names that are not UTF-8. Every case must end with its
// documented result, say the failure in words, keep what was there before and leave no
// half-written file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "compressor/tests/hostile_env.h"
#include "compressor/tests/quaver_fixture.h"

namespace {

using hostile::Folder;
using hostile::Launch;

using hostile::Snapshot;

bool has_program() {
    return hostile::fs::exists(std::string(TOOLSET_BIN_DIR) + "/quaver");
}

hostile::Run compress(std::vector<std::string> args, Launch l = {}) {
    l.program = "quaver";
    l.args = {"/#1"};
    l.args.insert(l.args.end(), args.begin(), args.end());
    return hostile::RunBounded(l);
}

// Bounded, no crash, the documented result as exit status and last line, and `words` said.
void expect_result(const hostile::Run& r, int result, const std::string& words) {
    EXPECT_FALSE(r.timed_out) << "no end within the time limit\n" << r.err;
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, result & 0xFF) << r.err;
    EXPECT_NE(r.err.find("result " + std::to_string(result) + "\n"), std::string::npos) << r.err;
    if (!words.empty()) {
        EXPECT_TRUE(hostile::Says(r, words)) << "expected \"" << words << "\" in\n" << r.err;
    }
}

// Eight different 64 x 48 pictures f001.bmp .. f008.bmp.
void write_frames(const Folder& dir) {
    for (int i = 1; i <= 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bmp", i);
        quaver_test::WriteBmp8(dir / name, 64, 48, i * 41);
    }
}

TEST(QuaverHostile, NoDisplayRunsOnTheTerminal) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    Folder dir;
    write_frames(dir);
    Launch l;
    l.program = "quaver";
    l.args = {dir / "f???.bmp*1-8", dir / "out.qvr"}; // no /#1: the program decides
    l.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const hostile::Run r = hostile::RunBounded(l);
    expect_result(r, 0, "8 total frames compressed.");
    EXPECT_TRUE(hostile::fs::exists(dir / "out.qvr"));
}

// The work file is made first, beside the output: a folder that cannot be written to gives
// 8007 and leaves the folder as it was.
TEST(QuaverHostile, ReadOnlyAndUnwritableFolders) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    Folder in;
    write_frames(in);
    {
        SCOPED_TRACE("read-only file system");
        hostile::SmallFileSystem ro(256);
        if (!ro.mounted) {
            std::printf("read-only case skipped: %s\n", ro.why_not.c_str());
        } else {
            quaver_test::WriteText(ro / "out.qvr", "keep me");
            ASSERT_TRUE(ro.ReadOnly());
            const auto before = Snapshot(ro.path);
            expect_result(compress({in / "f???.bmp*1-8", ro / "out.qvr", "/O"}), 8007,
                          "Error creating temporary file.");
            EXPECT_EQ(Snapshot(ro.path), before);
        }
    }
    {
        SCOPED_TRACE("folder without write permission");
        Folder out;
        quaver_test::WriteText(out / "out.qvr", "keep me");
        Launch l;
        // Root writes anywhere: the program runs as "nobody" then, for whom the folder is
        // not writable.
        if (geteuid() == 0) {
            if (hostile::Nobody().first == 0)
                GTEST_SKIP() << "running as root and there is no user \"nobody\"";
            if (!hostile::OthersCanReach(in.path))
                GTEST_SKIP() << "the user \"nobody\" cannot reach " << in.path;
            l.as_nobody = true;
        } else {
            chmod(out.path.c_str(), 0555);
        }
        const auto before = Snapshot(out.path);
        const hostile::Run r = compress({in / "f???.bmp*1-8", out / "out.qvr", "/O"}, l);
        if (r.not_runnable) GTEST_SKIP() << "the user \"nobody\" may not run the build's programs";
        expect_result(r, 8007, "Error creating temporary file.");
        EXPECT_EQ(Snapshot(out.path), before);
    }
}

// A full disk under /O: the old output stays whole and nothing else is left.
TEST(QuaverHostile, FullFileSystemKeepsTheOldOutput) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    Folder in;
    for (int i = 1; i <= 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bmp", i);
        quaver_test::WriteBmp8(in / name, 320, 240, i * 41);
    }
    hostile::SmallFileSystem small(96);
    Launch l;
    std::string folder = small.path.string();
    if (!small.mounted) {
        // Without a tmpfs of our own, a file size limit makes every write past 96 KB fail.
        std::printf("no tmpfs (%s): a file size limit stands in for the full disk\n", small.why_not.c_str());
        l.file_size_limit = 96 * 1024;
    }
    const std::string old = std::string(40000, 'q');
    quaver_test::WriteText(folder + "/out.qvr", old);
    const auto before = Snapshot(folder);
    const hostile::Run r = compress({in / "f???.bmp*1-8", folder + "/out.qvr", "/O", "/N100"}, l);
    expect_result(r, 8001, "Error writing to disk - probably out of disk space.");
    EXPECT_EQ(Snapshot(folder), before) << "the old output must stay, and nothing half-written be left";
}

// FIFOs and devices are no picture or list files: refused at once (8002) with what they are,
// named directly, in a list file, or as the list file itself; a FIFO as the hint file is an
// unreadable hint file (8001). Nothing is created.
TEST(QuaverHostile, FifosAndDevicesAsInputs) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    Folder dir;
    write_frames(dir);
    ASSERT_EQ(mkfifo((dir / "pipe.bmp").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.lst").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.qvr").c_str(), 0644), 0);
    hostile::fs::create_symlink("/dev/null", dir / "null.qvr");
    quaver_test::WriteText(dir / "fifo.lst", "f001.bmp\npipe.bmp\n");
    quaver_test::WriteText(dir / "device.lst", "f001.bmp\n/dev/zero\n");
    const auto before = Snapshot(dir.path);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int result;
        const char* words;
    } cases[] = {
        {"FIFO", {dir / "pipe.bmp", dir / "out"}, 8002, "pipe.bmp: a FIFO (named pipe), not a file"},
        {"FIFO in a list",
         {dir / "fifo.lst", dir / "out"},
         8002,
         "pipe.bmp: a FIFO (named pipe), not a file"},
        {"FIFO as the list", {dir / "pipe.lst", dir / "out"}, 8002, "a FIFO (named pipe), not a file"},
        {"device", {"/dev/zero", dir / "out"}, 8002, "/dev/zero: a device, not a file"},
        {"device in a list", {dir / "device.lst", dir / "out"}, 8002, "/dev/zero: a device, not a file"},
        // An output that is no regular file is never written into or replaced (a FIFO would
        // hold the writer; a device would be erased on failure).
        {"FIFO as the output",
         {dir / "f001.bmp", dir / "pipe.qvr", "/O"},
         8006,
         "Error creating Quaver file."},
        {"device as the output (through a link)",
         {dir / "f001.bmp", dir / "null.qvr", "/O"},
         8006,
         "Error creating Quaver file."},
        {"FIFO as the hint file",
         {dir / "f???.bmp*1-8", dir / "out", "/@" + (dir / "pipe.lst")},
         8001,
         "Error opening the hint file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch l;
        l.limit = std::chrono::milliseconds(20000);
        expect_result(compress(c.args, l), c.result, c.words);
        EXPECT_EQ(Snapshot(dir.path), before);
        EXPECT_TRUE(hostile::fs::is_fifo(dir / "pipe.qvr"));
        EXPECT_TRUE(hostile::fs::is_character_file("/dev/null"));
    }
}

// Inputs and output at the end of a path of 4,000 characters work as anywhere else.
TEST(QuaverHostile, PathOfFourThousandCharacters) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    Folder dir;
    const std::string deep = hostile::LongFolder(dir.path, 3992);
    for (int i = 1; i <= 3; ++i)
        quaver_test::WriteBmp8(deep + "/f00" + std::to_string(i) + ".bmp", 32, 16, i * 9);
    const std::string output = deep + "/out.qvr";
    ASSERT_EQ(output.size(), 4000u);
    expect_result(compress({deep + "/f???.bmp*1-3", output}), 0, "3 total frames compressed.");
    EXPECT_TRUE(hostile::fs::exists(output));
    // Past what the system takes in one name: refused with the reason, nothing made.
    const auto before = Snapshot(dir.path);
    const std::string too_long = deep + "/" + std::string(200, 'x') + "/f???.bmp*1-3";
    expect_result(compress({too_long, deep + "/other.qvr"}), 8002, "the name is longer than 4095 characters");
    EXPECT_EQ(Snapshot(dir.path), before);
}

// Names in another encoding than UTF-8 (Latin-1 here) are bytes like any other.
TEST(QuaverHostile, NamesThatAreNotUtf8) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    Folder dir;
    const std::string input = dir / "caf\xe9.bmp", list = dir / "\xff\xfe.lst",
                      output = dir / "s\xe9quence.qvr";
    quaver_test::WriteBmp8(input, 32, 16, 3);
    quaver_test::WriteText(list, "caf\xe9.bmp\ncaf\xe9.bmp\n");
    expect_result(compress({input, output}), 0, "1 total frames compressed.");
    EXPECT_GT(hostile::fs::file_size(output), 104u);
    expect_result(compress({list, output, "/O"}), 0, "2 total frames compressed.");
    EXPECT_EQ(Snapshot(dir.path).size(), 3u);
}

} // namespace
