#include "converter/driver/settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/tests/decimal_comma_locale.h"

namespace {

// A settings directory of its own, set as program_dir for the test's lifetime.
struct SettingsDir {
    std::string path;
    explicit SettingsDir(const std::string* contents) {
        char tmpl[] = "/tmp/settings_test_XXXXXX";
        path = std::string(mkdtemp(tmpl)) + "/";
        strcpy(program_dir, path.c_str());
        strcpy(ininame, "BRICKCAST FE.ini");
        strcpy(ini_path, (path + ininame).c_str());
        if (contents) std::ofstream(path + ininame, std::ios::binary) << *contents;
    }
    ~SettingsDir() {
        std::system(("rm -rf '" + path + "'").c_str());
        program_dir[0] = ini_path[0] = '\0';
    }
};

struct Read {
    bool found;
    std::string value;
};

Read read(const char* key) {
    char value[kSettingsBuffer];
    memset(value, 'X', sizeof value);
    bool found = read_ini_value(key, value);
    return {found, value};
}

} // namespace

TEST(ReadIniValue, LineReaderRules) {
    // A line longer than a piece is tested in pieces: the second piece of the
    // long line below holds "swap_zx=" (after an "=" of its own).
    std::string long_path = "C:\\" + std::string(300, 'd') + "\\swap_zx=7.3ds";
    const std::string text = "[main]\r\n"
                             "source=C:\\models\\a=b.3ds\r\n"
                             "voxel_resolution=300\r\n"
                             "resolution=2\r\n"
                             "flip_x=256\r\n"
                             "flip_x=1\r\n"
                             "model_scaler=0.5\r\n"
                             "swap_xy=1,5\r\n"
                             "destination=\r\n"
                             "skybox_note=x\r\r\n"
                             "long=" +
                             long_path +
                             "\r\n"
                             "sgn=1";
    SettingsDir dir(&text);
    struct Case {
        const char* key;
        bool found;
        std::string value;
    } cases[] = {
        {"source=", true, "C:\\models\\a=b.3ds"}, // everything after the first "="
        {"voxel_resolution=", true, "300"},
        {"resolution=", true, "300"}, // substring search: the voxel_resolution line comes first
        {"flip_x=", true, "256"},     // first line wins
        {"destination=", true, ""},
        {"skybox_note=", true, "x\r"}, // a lone CR is kept as text mode keeps it
        {"swap_zx=", true, "7.3ds"},   // found in the second piece of the long line
        {"sgn=", true, "1"},           // last line without line end
        {"flip_y=", false, "target not found"},
    };
    for (const Case& c : cases) {
        Read r = read(c.key);
        EXPECT_EQ(r.found, c.found) << c.key;
        EXPECT_EQ(r.value, c.value) << c.key;
    }

    // The profile reader compares names exactly and within the section.
    char value[kSettingsBuffer];
    read_profile_value("resolution", value);
    EXPECT_STREQ(value, "2");
    read_profile_value("skybox", value);
    EXPECT_STREQ(value, "error");
}

TEST(ReadIniValue, MissingFile) {
    SettingsDir dir(nullptr);
    Read r = read("source=");
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.value, "ini missing");
    char value[kSettingsBuffer];
    read_profile_value("resolution", value);
    EXPECT_STREQ(value, "error");
    EXPECT_EQ(ini_low8(value), 0);
}

TEST(ReadIniValue, LfLineEndsAndHeaderOnly) {
    const std::string lf = "[main]\nsource=a.3ds\nflip_x=1\n";
    {
        SettingsDir dir(&lf);
        EXPECT_EQ(read("source=").value, "a.3ds");
        EXPECT_EQ(read("flip_x=").value, "1");
    }
    const std::string header_only = "[main]\r\n";
    SettingsDir dir(&header_only);
    Read r = read("source=");
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.value, "target not found");
}

TEST(IniConversions, ValueTexts) {
    struct Case {
        const char* text;
        long integer;
        uint8_t low8;
        double real;
    } cases[] = {
        {"256", 256, 0, 256.0},
        {"300", 300, 44, 300.0},
        {"200.5", 200, 200, 200.5},
        {"1,5", 1, 1, 1.0},
        {"abc", 0, 0, 0.0},
        {"ini missing", 0, 0, 0.0},
        {"target not found", 0, 0, 0.0},
        {"-1", -1, 255, -1.0},
        {" 0.7", 0, 0, 0.7},
        {"error", 0, 0, 0.0},
        {"4294967296", 2147483647, 255, 4294967296.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini_integer(c.text), c.integer) << c.text;
        EXPECT_EQ(ini_low8(c.text), c.low8) << c.text;
        EXPECT_EQ(ini_real(c.text), c.real) << c.text;
    }
}

TEST(IniConversions, DecimalCommaLocaleStillReadsFullStop) {
    DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no decimal-comma locale available";
    ASSERT_EQ(std::strtod("0,5", nullptr), 0.5); // the locale is really active
    const std::string text = "[main]\r\nmodel_scaler=0.5\r\n";
    SettingsDir dir(&text);
    EXPECT_EQ(ini_real(read("model_scaler=").value.c_str()), 0.5);
}

TEST(OpenBesideProgram, JoinsAndRefusesOverlongNames) {
    const std::string text = "[main]\r\n";
    SettingsDir dir(&text);
    FILE* f = open_beside_program("BRICKCAST FE.ini", "rt");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(open_beside_program("palette.pal", "rb"), nullptr);
    // A joined path longer than the buffers is refused instead of cut short.
    std::string long_name(kSettingsBuffer - strlen(program_dir), 'n');
    EXPECT_EQ(open_beside_program(long_name.c_str(), "rb"), nullptr);
    EXPECT_EQ(open_beside_program(std::string(400, 'n').c_str(), "rb"), nullptr);
}

// Installed as <prefix>/bin/brickcast: data files beside the program first, then
// in <prefix>/share/brickcast; the settings file never from the data folder.
TEST(OpenBesideProgram, InstalledDataFolderAfterTheProgramsOwn) {
    SettingsDir dir(nullptr);
    const std::string prefix = dir.path + "prefix/";
    ASSERT_EQ(std::system(("mkdir -p '" + prefix + "bin' '" + prefix + "share/brickcast'").c_str()), 0);
    std::ofstream(prefix + "share/brickcast/palette.pal", std::ios::binary) << "installed";
    std::ofstream(prefix + "share/brickcast/BRICKCAST FE.ini", std::ios::binary) << "[main]\r\nsource=x\r\n";
    strcpy(program_dir, (prefix + "bin/").c_str());
    strcpy(ini_path, (prefix + "bin/BRICKCAST FE.ini").c_str());

    auto first_word = [](const char* name) {
        FILE* f = open_beside_program(name, "rb");
        if (f == nullptr) return std::string("(none)");
        char text[16] = {};
        size_t n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        return std::string(text, n);
    };
    EXPECT_EQ(first_word("palette.pal"), "installed");
    EXPECT_EQ(first_word("ts_normals.txt"), "(none)");
    std::ofstream(prefix + "bin/palette.pal", std::ios::binary) << "beside";
    EXPECT_EQ(first_word("palette.pal"), "beside");
    EXPECT_EQ(read("source=").value, "ini missing");
}
