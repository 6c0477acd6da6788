// The player in hostile surroundings, each run bounded in time: no display, read-only,
// unwritable and full folders for --dump, a full standard output for --info, FIFOs and devices
// as inputs, a path of 4,000 characters and file names that are not UTF-8. Every case must
// end with its documented exit code, say the failure in words, keep what was there before and
// leave no half-written file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "compressor/format/tests/quaver_test_writer.h"
#include "compressor/tests/hostile_env.h"

namespace {

using hostile::Folder;
using hostile::Launch;

using hostile::Snapshot;

bool has_program() {
    return hostile::fs::exists(std::string(TOOLSET_BIN_DIR) + "/quaverplw");
}

// A file of `frames` frames of 64 x 48 pixels of noise (each picture a few KB as PNG).
std::string write_clip(const std::string& path, std::size_t frames) {
    std::mt19937 rng(7);
    quaver_test::TestFile file;
    file.width = 64;
    file.height = 48;
    for (std::size_t i = 0; i < frames; ++i) {
        quaver_test::TestFrame& f = quaver_test::AddFrame(file, {quaver::BlockKind::full}, rng);
        f.key = i == 0;
        if (i == 0) f.palette_chunk = quaver_test::LiteralPaletteChunk(quaver_test::RandomPalette6(rng));
    }
    const std::vector<std::uint8_t> bytes = quaver_test::WriteTestFile(file);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

hostile::Run player(std::vector<std::string> args, Launch l = {}) {
    l.program = "quaverplw";
    l.args = std::move(args);
    if (l.set_env.empty() && l.unset_env.empty()) {
        l.set_env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
        l.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    }
    return hostile::RunBounded(l);
}

// Bounded, no crash, the documented exit code, and `words` said.
void expect_exit(const hostile::Run& r, int code, const std::string& words) {
    EXPECT_FALSE(r.timed_out) << "no end within the time limit\n" << r.err;
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, code) << r.err;
    if (!words.empty()) {
        EXPECT_TRUE(hostile::Says(r, words)) << "expected \"" << words << "\" in\n" << r.err;
    }
}

// No file of a dump left half-written: no temporary names.
void expect_no_temporaries(const hostile::fs::path& dir) {
    for (const auto& [name, content] : Snapshot(dir))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Without a display SDL would fall back to drawing into nothing, and a play without "/!"
// would never end: the player says there is no display instead (exit 2).
TEST(PlayerHostile, NoDisplay) {
    if (!has_program()) GTEST_SKIP() << "quaverplw not built";
    Folder dir;
    const std::string clip = write_clip(dir / "clip.qvr", 3);
    for (bool once : {false, true}) {
        SCOPED_TRACE(once ? "with /!" : "without /!");
        Launch l;
        l.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        l.limit = std::chrono::milliseconds(20000);
        std::vector<std::string> args = {clip};
        if (once) args.push_back("/!");
        expect_exit(player(args, l), 2, "cannot open a window: no display");
    }
    // A dump needs none.
    Launch l;
    l.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    expect_exit(player({"--dump", dir / "frames", clip}, l), 0, "3 pictures written");
}

TEST(PlayerHostile, ReadOnlyAndUnwritableFolders) {
    if (!has_program()) GTEST_SKIP() << "quaverplw not built";
    Folder in;
    const std::string clip = write_clip(in / "clip.qvr", 3);
    {
        SCOPED_TRACE("read-only file system");
        hostile::SmallFileSystem ro(256);
        if (!ro.mounted) {
            std::printf("read-only case skipped: %s\n", ro.why_not.c_str());
        } else {
            hostile::fs::create_directory(ro.path / "frames");
            std::ofstream(ro / "frames/frame00000.png") << "keep me";
            ASSERT_TRUE(ro.ReadOnly());
            const auto before = Snapshot(ro.path);
            expect_exit(player({"--dump", ro / "frames", clip}), 2, "Read-only file system");
            expect_exit(player({"--dump", ro / "new", clip}), 2, "cannot make the folder");
            EXPECT_EQ(Snapshot(ro.path), before);
        }
    }
    {
        SCOPED_TRACE("folder without write permission");
        Folder out;
        hostile::fs::create_directory(out.path / "frames");
        std::ofstream(out / "frames/frame00000.png") << "keep me";
        Launch l;
        if (geteuid() == 0) {
            if (hostile::Nobody().first == 0)
                GTEST_SKIP() << "running as root and there is no user \"nobody\"";
            if (!hostile::OthersCanReach(in.path))
                GTEST_SKIP() << "the user \"nobody\" cannot reach " << in.path;
            l.as_nobody = true;
        } else {
            chmod((out.path / "frames").c_str(), 0555);
        }
        const auto before = Snapshot(out.path);
        const hostile::Run r = player({"--dump", out / "frames", clip}, l);
        if (r.not_runnable) GTEST_SKIP() << "the user \"nobody\" may not run the build's programs";
        expect_exit(r, 2, "Permission denied");
        EXPECT_EQ(Snapshot(out.path), before);
    }
}

// A full disk stops the dump (exit 2) with the reason; what was there stays, and no picture
// or sound file is left half-written. A full standard output fails --info the same way.
TEST(PlayerHostile, FullFileSystem) {
    if (!has_program()) GTEST_SKIP() << "quaverplw not built";
    Folder in;
    const std::string clip = write_clip(in / "clip.qvr", 60);
    {
        SCOPED_TRACE("--info into /dev/full");
        if (access("/dev/full", W_OK) != 0) {
            std::printf("/dev/full case skipped: no /dev/full\n");
        } else {
            Launch l;
            l.out_path = "/dev/full";
            expect_exit(player({"--info", clip}, l), 2, "No space left on device");
        }
    }
    hostile::SmallFileSystem small(96);
    if (!small.mounted) GTEST_SKIP() << "full folder case: " << small.why_not;
    hostile::fs::create_directory(small.path / "frames");
    std::ofstream(small / "frames/notes.txt") << "keep me";
    expect_exit(player({"--dump", small / "frames", clip}), 2, "No space left on device");
    const auto after = Snapshot(small.path);
    ASSERT_TRUE(after.count("frames/notes.txt"));
    EXPECT_EQ(after.at("frames/notes.txt"), "keep me");
    expect_no_temporaries(small.path);
}

// FIFOs and devices are no Quaver files: refused at once (exit 2) with what they are.
TEST(PlayerHostile, FifosAndDevicesAsInputs) {
    if (!has_program()) GTEST_SKIP() << "quaverplw not built";
    Folder dir;
    ASSERT_EQ(mkfifo((dir / "pipe.qvr").c_str(), 0644), 0);
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {"play a FIFO", {dir / "pipe.qvr", "/!"}, "pipe.qvr: a FIFO (named pipe), not a file"},
        {"list a FIFO", {"--info", dir / "pipe.qvr"}, "pipe.qvr: a FIFO (named pipe), not a file"},
        {"dump a device", {"--dump", dir / "frames", "/dev/zero"}, "/dev/zero: a device, not a file"},
        {"list a device", {"--info", "/dev/urandom"}, "/dev/urandom: a device, not a file"},
        {"list a folder", {"--info", dir.path.string()}, "a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch l;
        l.limit = std::chrono::milliseconds(20000);
        expect_exit(player(c.args, l), 2, c.words);
        EXPECT_FALSE(hostile::fs::exists(dir / "frames"));
    }
}

// A file and a dump folder at the end of a path of 4,000 characters work as anywhere else.
TEST(PlayerHostile, PathOfFourThousandCharacters) {
    if (!has_program()) GTEST_SKIP() << "quaverplw not built";
    Folder dir;
    const std::string deep = hostile::LongFolder(dir.path, 3991);
    const std::string clip = write_clip(deep + "/clip.qvr", 2);
    ASSERT_EQ(clip.size(), 4000u);
    expect_exit(player({"--info", clip}), 0, "frames       2");
    expect_exit(player({"--dump", deep + "/frames", clip}), 0, "2 pictures written");
    EXPECT_TRUE(hostile::fs::exists(deep + "/frames/frame00001.png"));
}

// Names in another encoding than UTF-8 (Latin-1 here) are bytes like any other.
TEST(PlayerHostile, NamesThatAreNotUtf8) {
    if (!has_program()) GTEST_SKIP() << "quaverplw not built";
    Folder dir;
    const std::string clip = write_clip(dir / "s\xe9quence.qvr", 2);
    expect_exit(player({"--info", clip}), 0, "s\xe9quence.qvr");
    expect_exit(player({"--info", "--json", clip}), 0, "s\\u00e9quence.qvr");
    expect_exit(player({"--dump", dir / "images \xff", clip}), 0, "2 pictures written");
    EXPECT_TRUE(hostile::fs::exists(dir / "images \xff/frame00001.png"));
}

} // namespace
