// brickcastfe in the surroundings real users have: no display, read-only and
// unwritable folders, a full file system, a FIFO or device where the
// settings file or the model should be, very long paths and names that are
// not UTF-8. The program itself is run where it matters (no display); the
// rest drive the real form, offscreen, in a child bounded in time that
// prints what the form said and started. Each must end by itself, say what
// went wrong in words, keep what was there before and leave no half-written
// file behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "form_fixture.h"
#include "tools/lib/bounded_child.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 60;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder readable by everybody (a run as nobody must reach it).
struct Scratch : TempDir {
    Scratch() { chmod(path.c_str(), 0755); }
};

// In a child: the form on the offscreen platform in program folder `dir`;
// act drives it. Prints every message box as "error: <text>" and the number
// of starts as "starts: N"; ends with 0. prepare may refuse (skip).
// The user's config folder is config (a scratch folder, never the real one);
// by default one inside dir that is not there.
ChildRun with_form(const std::string& dir, const std::function<void(TFrmMain&, ScriptedPrompts&)>& act,
                   const std::function<bool()>& prepare = nullptr, const std::string& config = "") {
    return run_bounded(
        [&] {
            setenv("XDG_CONFIG_HOME", (config.empty() ? dir + ".no-config" : config).c_str(), 1);
            if (prepare && !prepare()) return kChildSkipped;
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "brickcastfe";
            static char* argv[] = {name, nullptr};
            QApplication app(argc, argv);
            ScriptedPrompts prompts;
            RecordingStarter starter;
            {
                TFrmMain form(dir, prompts, starter);
                act(form, prompts);
            }
            for (const ScriptedPrompts::Box& box : prompts.errors)
                std::printf("error: %s\n", box.text.c_str());
            std::printf("starts: %zu\n", starter.calls.size());
            std::fflush(stdout);
            return 0;
        },
        kSeconds);
}

void expect_clean_end(const ChildRun& run, int code) {
    ASSERT_TRUE(run.finished) << "did not end within " << kSeconds << " s:\n" << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << ":\n" << run.output;
    EXPECT_EQ(run.exit_code, code) << run.output;
}

void run_viewer(TFrmMain& form, ScriptedPrompts&) {
    form.RunViewer1Click();
}

} // namespace

// No window system: the program says so and ends with 1, rather than let
// Qt abort (a core dump) or show a form nobody can see.
TEST(BrickcastfeHostile, NoDisplaySaysSoAndEndsWithOne) {
    const std::string program = std::string(TOOLSET_BIN_DIR) + "/brickcastfe";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "brickcastfe is not built";
    Scratch s;
    const std::vector<std::string> unset = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    const std::vector<std::string> asan = {"ASAN_OPTIONS=detect_leaks=0"};
    const ChildRun none =
        run_bounded([&]() -> int { exec_in(s.path, program, {program}, asan, unset); }, kSeconds);
    expect_clean_end(none, 1);
    EXPECT_NE(none.output.find("brickcastfe: no display: "), std::string::npos) << none.output;

    // A display that leads nowhere.
    std::vector<std::string> nowhere = asan;
    nowhere.push_back("DISPLAY=:97");
    const ChildRun lost = run_bounded(
        [&]() -> int {
            exec_in(s.path, program, {program}, nowhere, {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"});
        },
        kSeconds);
    expect_clean_end(lost, 1);
    EXPECT_NE(lost.output.find("brickcastfe: "), std::string::npos) << lost.output;
    EXPECT_TRUE(names_in(s.path).empty());
}

// The program's folder read-only (a read-only mount: root cannot write it
// either), or without write permission (as nobody when the test is root):
// the settings go to the user's config folder and the file beside the
// program stays as it was; where the config folder cannot be written
// either, the save says why and nothing is started.
TEST(BrickcastfeHostile, UnwritableProgramFolderStopsTheSave) {
    const std::string before = "[main]\r\nflip_z=7\r\n";
    {
        Scratch s;
        Scratch config;
        write_file(s.settings(), before);
        const ChildRun run = with_form(s.path, run_viewer, [&] { return make_read_only(s.path); }, config.path);
        if (run.exit_code == kChildSkipped) {
            std::cout << "read-only mount skipped: needs root and mount namespaces\n";
        } else {
            expect_clean_end(run, 0);
            EXPECT_NE(run.output.find("starts: 1"), std::string::npos) << run.output;
            EXPECT_EQ(slurp(s.settings()), before);
            EXPECT_NE(slurp(config.path + "brickcast/BRICKCAST FE.ini").find("viewer_only=1"), std::string::npos);
        }
    }
    {
        // No settings file yet, no permission to make one, and a config
        // folder that may not be written either.
        Scratch s;
        Scratch config;
        chmod(s.path.c_str(), 0555);
        chmod(config.path.c_str(), 0555);
        const ChildRun run =
            with_form(s.path, run_viewer, [] { return geteuid() != 0 || become_nobody(); }, config.path);
        chmod(s.path.c_str(), 0755);
        chmod(config.path.c_str(), 0755);
        expect_clean_end(run, 0);
        EXPECT_NE(run.output.find("error: Unable to write to " + config.path + "brickcast/BRICKCAST FE.ini: "),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("starts: 0"), std::string::npos) << run.output;
        EXPECT_TRUE(names_in(s.path).empty());
        EXPECT_TRUE(names_in(config.path).empty());
    }
}

// A full file system (a small tmpfs, filled): the save fails with the
// system's words and the old file is whole; no temporary is left. Checked
// inside the child, whose mount nobody else sees.
TEST(BrickcastfeHostile, FullFileSystemKeepsTheOldFile) {
    Scratch s;
    const std::string before = "[main]\r\nflip_z=7\r\n";
    const ChildRun run = with_form(
        s.path,
        [&](TFrmMain& form, ScriptedPrompts&) {
            form.source = "/" + std::string(280, 's'); // the file must grow
            form.RunViewer1Click();
            const bool kept = slurp(s.settings()) == before &&
                              names_in(s.path) == std::vector<std::string>{"BRICKCAST FE.ini", "filler"};
            std::printf("kept=%d\n", kept ? 1 : 0);
        },
        [&] {
            if (!mount_private_tmpfs(s.path, "size=16k")) return false;
            write_file(s.settings(), before);
            std::ofstream filler(s.path + "filler", std::ios::binary);
            const std::string block(1024, 'f');
            while (filler.write(block.data(), long(block.size())) && filler.flush()) {
            }
            return true;
        });
    if (run.exit_code == kChildSkipped) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    expect_clean_end(run, 0);
    EXPECT_NE(run.output.find("error: Unable to write to " + s.settings() + ": No space left on device"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("kept=1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("starts: 0"), std::string::npos) << run.output;
}

// A FIFO would block a plain open for ever, a device never end: as the
// settings file the form starts with its defaults and the save says what is
// wrong; as the model the form hands it on (the converter refuses it).
TEST(BrickcastfeHostile, FifosAndDevicesDoNotHangTheForm) {
    for (const char* kind : {"fifo", "/dev/zero"}) {
        SCOPED_TRACE(kind);
        Scratch s;
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(s.settings().c_str(), 0644), 0);
        else
            fs::create_symlink(kind, s.settings());
        const ChildRun run = with_form(s.path, [](TFrmMain& form, ScriptedPrompts&) {
            std::printf("flip_x=%d\n", form.FlipX->isChecked() ? 1 : 0); // the default: checked
            form.RunViewer1Click();
        });
        expect_clean_end(run, 0);
        EXPECT_NE(run.output.find("flip_x=1"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("error: Unable to write to " + s.settings() + ": it is not a regular file"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("starts: 0"), std::string::npos) << run.output;
        EXPECT_EQ(fs::is_fifo(s.settings()), std::string(kind) == "fifo");
    }

    Scratch s;
    ASSERT_EQ(mkfifo((s.path + "model.3ds").c_str(), 0644), 0);
    const ChildRun run = with_form(s.path, [&](TFrmMain& form, ScriptedPrompts& prompts) {
        prompts.files = {s.path + "model.3ds", s.path + "out.vxl"};
        form.Load1Click();
        form.Button1Click();
    });
    expect_clean_end(run, 0);
    EXPECT_NE(run.output.find("starts: 1"), std::string::npos) << run.output;
}

// 4,000 characters: a model path far past what the converter reads is
// refused by name, and a program folder so deep that the settings file's
// path passes the system's limit gives the defaults and a save that says
// why it failed.
TEST(BrickcastfeHostile, PathsOf4000Characters) {
    Scratch s;
    const ChildRun refused = with_form(s.path, [](TFrmMain& form, ScriptedPrompts&) {
        form.source = "/" + std::string(3999, 'p');
        form.RunViewer1Click();
    });
    expect_clean_end(refused, 0);
    EXPECT_NE(refused.output.find("error: The path in source is too long for the converter"),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("starts: 0"), std::string::npos) << refused.output;
    EXPECT_TRUE(names_in(s.path).empty());

    // Created step by step from inside: the whole path is longer than a
    // single system call takes.
    std::string deep = s.path;
    const ChildRun too_deep = run_bounded(
        [&] {
            if (chdir(s.path.c_str()) != 0) return 2;
            const std::string part(250, 'd');
            for (int i = 0; i < 17; ++i)
                if (mkdir(part.c_str(), 0755) != 0 || chdir(part.c_str()) != 0) return 2;
            return 0;
        },
        kSeconds);
    ASSERT_EQ(too_deep.exit_code, 0) << too_deep.output;
    for (int i = 0; i < 17; ++i)
        deep += std::string(250, 'd') + "/";
    // The folder is too deep to be written by its name, so the settings go
    // to the user's config folder.
    Scratch config;
    const ChildRun run = with_form(deep, run_viewer, nullptr, config.path);
    expect_clean_end(run, 0);
    EXPECT_NE(run.output.find("starts: 1"), std::string::npos) << run.output;
    EXPECT_NE(slurp(config.path + "brickcast/BRICKCAST FE.ini").find("viewer_only=1"), std::string::npos);
    // Too deep for a plain removal by path; rm walks it from inside.
    EXPECT_EQ(std::system(("rm -rf '" + s.path + std::string(250, 'd') + "'").c_str()), 0);
}

// Names that are not UTF-8 (Latin-1 bytes) in the program's folder and the
// model's path are kept byte for byte.
TEST(BrickcastfeHostile, NamesThatAreNotUtf8AreKeptByteForByte) {
    Scratch s;
    const std::string folder = s.path + "pr\xf6gram\xff/";
    fs::create_directory(folder);
    const std::string model = folder + "t\xe4nk.3ds";
    write_file(model, "3DS");
    const ChildRun run = with_form(folder, [&](TFrmMain& form, ScriptedPrompts& prompts) {
        prompts.files = {model, folder + "\xe9t\xe9.vxl"};
        form.Load1Click();
        form.Button1Click();
    });
    expect_clean_end(run, 0);
    EXPECT_NE(run.output.find("starts: 1"), std::string::npos) << run.output;
    const std::string saved = slurp(folder + kSettingsFileName);
    EXPECT_NE(saved.find("\r\nsource=" + model + "\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\ndestination=" + folder + "\xe9t\xe9.vxl\r\n"), std::string::npos);
}
