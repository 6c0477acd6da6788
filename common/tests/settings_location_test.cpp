#include "common/settings_location.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/data_location.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for the guard's lifetime.
class EnvGuard {
  public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A scratch tree: bin/ for the programs, home/ for the user.
struct Tree {
    fs::path root;
    Tree() {
        char pattern[] = "/tmp/settings_location_XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "home");
    }
    ~Tree() {
        fs::permissions(root / "bin", fs::perms::owner_all);
        fs::remove_all(root);
    }
    std::string bin() const { return (root / "bin").string() + "/"; }
};

} // namespace

TEST(SettingsLocation, BesideTheProgramsWhenTheirFolderIsWritable) {
    Tree tree;
    EnvGuard config("XDG_CONFIG_HOME", (tree.root / "config").c_str());
    EXPECT_TRUE(folder_writable(tree.bin()));
    EXPECT_EQ(settings_file_path(tree.bin()), tree.bin() + "BRICKCAST FE.ini");
    EXPECT_FALSE(fs::exists(tree.root / "config"));
}

// The read-only bin folder holds even for root, which the permission check lets through.
TEST(SettingsLocation, PerUserWhenTheProgramsFolderIsReadOnly) {
    struct Case {
        const char* xdg; // nullptr: unset; "%C": an absolute folder of the test's
        std::string expected_dir;
    } cases[] = {
        {"%C", "%C/brickcast/"},
        {nullptr, "%H/.config/brickcast/"},
        {"", "%H/.config/brickcast/"},
        {"relative/config", "%H/.config/brickcast/"}, // relative values are ignored
    };
    for (const Case& c : cases) {
        Tree tree;
        fs::permissions(tree.bin(), fs::perms(0555));
        auto expand = [&](std::string text) {
            for (auto [mark, with] : {std::pair<const char*, fs::path>{"%C", tree.root / "config"},
                                      std::pair<const char*, fs::path>{"%H", tree.root / "home"}}) {
                size_t at = text.find(mark);
                if (at != std::string::npos) text.replace(at, 2, with.string());
            }
            return text;
        };
        std::string xdg = c.xdg ? expand(c.xdg) : std::string();
        EnvGuard config("XDG_CONFIG_HOME", c.xdg ? xdg.c_str() : nullptr);
        EnvGuard home("HOME", (tree.root / "home").c_str());
        const std::string dir = expand(c.expected_dir);
        EXPECT_FALSE(folder_writable(tree.bin())) << xdg;
        EXPECT_EQ(settings_file_path(tree.bin()), dir + "BRICKCAST FE.ini") << xdg;
        // Made for the front end to write into, private to the user.
        struct stat st;
        ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
}

// bin/ beside share/brickcast/ is an installed prefix: the user's folder even when bin/ can be
// written (root in /usr/bin, a prefix in the home folder).
TEST(SettingsLocation, PerUserForInstalledProgramsEvenInAWritableFolder) {
    Tree tree;
    EnvGuard config("XDG_CONFIG_HOME", (tree.root / "config").c_str());
    ASSERT_TRUE(installed_data_directory(tree.bin()) == (tree.root / "share/brickcast/").string());
    EXPECT_FALSE(installed_programs(tree.bin()));
    fs::create_directories(tree.root / "share/brickcast");
    EXPECT_TRUE(installed_programs(tree.bin()));
    EXPECT_TRUE(folder_writable(tree.bin()));
    EXPECT_EQ(settings_file_path(tree.bin()), (tree.root / "config/brickcast/BRICKCAST FE.ini").string());
}

// A read-only folder holding a settings file that may be written (a shared portable copy set up
// that way): that file is used and rewritten in place; a read-only one is not.
TEST(SettingsLocation, WritableFileInAReadOnlyFolderStaysBesideThePrograms) {
    Tree tree;
    EnvGuard config("XDG_CONFIG_HOME", (tree.root / "config").c_str());
    const fs::path file = tree.root / "bin/BRICKCAST FE.ini";
    for (auto [mode, beside] : {std::pair{fs::perms(0644), true}, std::pair{fs::perms(0444), false}}) {
        fs::permissions(tree.root / "bin", fs::perms::owner_all);
        { std::FILE* f = std::fopen(file.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
        fs::permissions(file, mode);
        fs::permissions(tree.root / "bin", fs::perms(0555));
        EXPECT_EQ(file_writable(file.string()), beside);
        EXPECT_EQ(settings_file_path(tree.bin()),
                  beside ? file.string() : (tree.root / "config/brickcast/BRICKCAST FE.ini").string());
    }
}

TEST(SettingsLocation, MissingFolderIsNotWritable) {
    EXPECT_FALSE(folder_writable("/tmp/settings_location_no_such_folder/"));
}

TEST(DataLocation, ShareFolderBesideTheBinFolder) {
    EXPECT_EQ(installed_data_directory("/opt/toolset/bin/"), "/opt/toolset/share/brickcast/");
    EXPECT_EQ(installed_data_directory("/usr/bin/"), "/usr/share/brickcast/");
}
