// Reading the settings into the form and saving them back: defaults, the
// value rules of each kind of control, the saved file byte for byte, and a
// save that stops at a bad number or an unwritable file.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/tests/decimal_comma_locale.h"
#include "form_fixture.h"

namespace {

// What the form shows for a key, as text: a check box "checked" or
// "unchecked", a list its selected item ("" for none), an edit its text,
// resolution the checked menu item ("none" for none).
QString shown(const TFrmMain& f, const QString& key) {
    // Each check box is paired with the key it stands for, so one loop answers all the flag keys;
    // a key not listed here falls through to the named controls below.
    const std::pair<const char*, QCheckBox*> boxes[] = {
        {"flip_x", f.FlipX},
        {"flip_y", f.FlipY},
        {"flip_z", f.FlipZ},
        {"estimate_origin", f.EstimateOrigin},
        {"sgn", f.usgn},
        {"materials", f.UseMaterials},
        {"textures", f.UseTextures},
        {"swap_xy", f.SwapXY},
        {"swap_yz", f.SwapYZ},
        {"swap_zx", f.SwapZX},
        {"enable_viewer", f.EnableViewer},
        {"jdv", f.JDV},
        {"use_skybox", f.Use_Skybox},
        {"high_quality_voxelization", f.high_quality_voxelization},
    };
    for (const auto& [name, box] : boxes)
        if (key == QLatin1String(name)) return box->isChecked() ? "checked" : "unchecked";
    if (key == "normals_palette_id") return f.Normals_Format->currentText();
    if (key == "voxel_supersampling_level") return f.voxel_supersampling_level->currentText();
    if (key == "voxel_resolution") return f.VXLSize->text();
    if (key == "model_scaler") return f.VXLScale->text();
    if (key == "voxel_dot_distance") return f.Voxel_Dot_Distance->text();
    // More than one checked item gives "several", so a form that checks two resolutions cannot
    // pass as showing one. For example, "1&280x960" is reported as "1280x960" once its mnemonic
    // ampersand is removed.
    if (key == "resolution") {
        QString checked = "none";
        for (QAction* a : {f.N640x4801, f.N800x6001, f.N124x7681, f.N1280x9601, f.N1600x12001})
            if (a->isChecked()) checked = checked == "none" ? QString(a->text()).remove('&') : "several";
        return checked;
    }
    if (key == "source") return QString::fromStdString(f.source);
    if (key == "destination") return QString::fromStdString(f.destination);
    if (key == "skybox") return QString::fromStdString(f.skybox);
    // Any key the test does not know gives a text no control shows, so a misspelt key fails the
    // comparison instead of matching by chance.
    return "unknown key";
}

// The line of key in a saved file, without its line end.
QString saved_line(const std::string& file, const QString& key) {
    // Lines are split only at "\r\n", and the first line that starts with the key and "=" wins. In
    // a file with several sections, the key's first section is the one compared.
    for (const QString& line : QString::fromStdString(file).split("\r\n"))
        if (line.startsWith(key + "=")) return line;
    // "absent" cannot be a whole saved line, because every saved line holds "=".
    return "absent";
}

// The names in a folder, sorted.
QStringList entries_of(const std::string& folder) {
    // Sorting makes the listing independent of directory order, so a leftover temporary file shows
    // up as an extra name in a fixed place.
    QStringList names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names << QString::fromStdString(e.path().filename().string());
    names.sort();
    return names;
}

// Opens of files and renames into a folder, counted by inotify since the
// last question.
class FileEvents {
  public:
    explicit FileEvents(const std::string& folder) {
        // Reads never block, so asking when no event is pending returns at once instead of
        // waiting.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Only opens and arrivals by rename into the folder are watched. Writing through an
        // already open file, or renaming within the folder, is not counted under another kind.
        inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MOVED_TO);
    }
    ~FileEvents() { close(fd_); }
    int opens_of(const char* name) { return take(IN_OPEN, name); }
    int renames_to(const char* name) { return take(IN_MOVED_TO, name); }

  private:
    // All pending events are drained into seen_ first, then matching ones are counted. Every event
    // of this kind is then dropped, whatever its file name, so the next question about the same
    // kind counts only what happened after this one.
    int take(uint32_t mask, const char* name) {
        alignas(inotify_event) char buffer[65536];
        ssize_t n;
        // The loop stops when read returns 0 or -1; with the non-blocking descriptor, an empty
        // queue gives -1.
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                // Events without a name carry len 0 and are skipped, because only named files are
                // asked about.
                if (e->len > 0) seen_.push_back({e->mask, e->name});
                // Each record is a fixed header followed by len bytes of name and padding, so this
                // steps to the next record.
                p += sizeof(inotify_event) + e->len;
            }
        }
        int count = 0;
        for (const auto& [m, file] : seen_)
            count += (m & mask) != 0 && file == name;
        // Events of other kinds stay, so asking about opens does not consume renames still to be
        // asked about.
        std::erase_if(seen_, [mask](const auto& e) { return (e.first & mask) != 0; });
        return count;
    }
    int fd_;
    std::vector<std::pair<uint32_t, std::string>> seen_;
};

} // namespace

class FormSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    void missingFileGivesDefaultsAndSavesAllKeysInOrder() {
        TempDir dir;
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        // Here the program folder is writable, so the settings file sits directly in it.
        QCOMPARE(form.settings_path(), dir.path + "BRICKCAST FE.ini");
        // Compile stays disabled until a model is loaded; the smoke test shows loading one enables
        // it.
        QVERIFY(!form.Button1->isEnabled());
        // The supersampling list is disabled because high quality voxelization starts unchecked.
        QVERIFY(!form.voxel_supersampling_level->isEnabled());
        QCOMPARE(shown(form, "resolution"), QString("1024x768"));
        QCOMPARE(shown(form, "normals_palette_id"), QString("RA2"));

        QVERIFY(form.SaveINI());
        // Compared byte for byte, so the order of keys, the CRLF line ends and every default value
        // are all checked at once.
        QCOMPARE(slurp(dir.settings()), std::string(kDefaultSettings));
        QVERIFY(prompts.errors.empty());
    }

    // Each row writes one line into a [main] section, then checks what the matching control shows
    // and what that key's line becomes after saving. A value the control cannot show is either
    // replaced by the default or, for resolution, carried through unchanged.
    void valuesShowAndSaveBack_data() {
        QTest::addColumn<QString>("line"); // the key's line in the file read
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("saves"); // the key's line after saving

        QTest::newRow("flag 1 checks") << "flip_y=1"
                                       << "flip_y"
                                       << "checked"
                                       << "flip_y=1";
        // Only 1 checks a flag. Any other integer leaves the box clear, and it saves back as 0.
        QTest::newRow("flag 2 leaves clear") << "flip_x=2"
                                             << "flip_x"
                                             << "unchecked"
                                             << "flip_x=0";
        QTest::newRow("flag -1 leaves clear") << "jdv=-1"
                                              << "jdv"
                                              << "unchecked"
                                              << "jdv=0";
        // A flag that is not a number reads as that key's default, which for sgn is checked.
        QTest::newRow("malformed flag reads default") << "sgn=yes"
                                                      << "sgn"
                                                      << "checked"
                                                      << "sgn=1";
        QTest::newRow("normals 2 is TS") << "normals_palette_id=2"
                                         << "normals_palette_id"
                                         << "TS"
                                         << "normals_palette_id=2";
        // 3 is not read as RA2's own value: the default RA2 is shown, and it saves as 4.
        QTest::newRow("normals 3 is RA2") << "normals_palette_id=3"
                                          << "normals_palette_id"
                                          << "RA2"
                                          << "normals_palette_id=4";
        QTest::newRow("level 1") << "voxel_supersampling_level=1"
                                 << "voxel_supersampling_level"
                                 << "1"
                                 << "voxel_supersampling_level=1";
        QTest::newRow("level 10") << "voxel_supersampling_level=10"
                                  << "voxel_supersampling_level"
                                  << "10"
                                  << "voxel_supersampling_level=10";
        // The list holds the levels 1 to 10, so 11 leaves nothing selected, and the empty
        // selection saves as 0.
        QTest::newRow("level 11 selects none") << "voxel_supersampling_level=11"
                                               << "voxel_supersampling_level"
                                               << ""
                                               << "voxel_supersampling_level=0";
        QTest::newRow("resolution 4") << "resolution=4"
                                      << "resolution"
                                      << "1600x1200"
                                      << "resolution=4";
        // No menu item matches 7, yet the saved line keeps 7 rather than a default.
        QTest::newRow("resolution 7 kept") << "resolution=7"
                                           << "resolution"
                                           << "none"
                                           << "resolution=7";
        // Reals are rewritten in their shortest form, so trailing zeros are dropped: 64.50 becomes
        // 64.5.
        QTest::newRow("real shortest form") << "voxel_resolution=64.50"
                                            << "voxel_resolution"
                                            << "64.5"
                                            << "voxel_resolution=64.5";
        // A comma is not a decimal separator here, so "1,5" falls back to the default 1 instead of
        // being read as 1.5.
        QTest::newRow("decimal comma reads default") << "model_scaler=1,5"
                                                     << "model_scaler"
                                                     << "1"
                                                     << "model_scaler=1";
        QTest::newRow("malformed real reads default") << "voxel_dot_distance=abc"
                                                      << "voxel_dot_distance"
                                                      << "0.7"
                                                      << "voxel_dot_distance=0.7";
        // Only the first "=" splits key from value, so the equals sign inside the path survives
        // both reading and saving.
        QTest::newRow("path keeps its equals sign") << "source=C:\\a=b\\x.3ds"
                                                    << "source"
                                                    << "C:\\a=b\\x.3ds"
                                                    << "source=C:\\a=b\\x.3ds";
        QTest::newRow("empty destination") << "destination="
                                           << "destination"
                                           << ""
                                           << "destination=";
    }
    void valuesShowAndSaveBack() {
        QFETCH(QString, line);
        QFETCH(QString, key);
        QFETCH(QString, shows);
        QFETCH(QString, saves);
        TempDir dir;
        // The file holds only the section header and the row's line, so every other key is absent
        // and takes its default.
        write_file(dir.settings(), "[main]\r\n" + line.toStdString() + "\r\n");
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        QCOMPARE(shown(form, key), shows);
        QVERIFY(form.SaveINI());
        QCOMPARE(saved_line(slurp(dir.settings()), key), saves);
    }

    void levelListFollowsHighQualityBoxButIsAlwaysSaved() {
        TempDir dir;
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        // Index 9 is the tenth item, level 10, as the saved line below confirms.
        form.voxel_supersampling_level->setCurrentIndex(9);
        QVERIFY(!form.voxel_supersampling_level->isEnabled());
        // The list's value is saved even though the list is disabled.
        QVERIFY(form.SaveINI());
        QCOMPARE(saved_line(slurp(dir.settings()), "voxel_supersampling_level"),
                 QString("voxel_supersampling_level=10"));

        // Two clicks check and then clear the box, and the list's enabled state follows each
        // click.
        QTest::mouseClick(form.high_quality_voxelization, Qt::LeftButton);
        QVERIFY(form.voxel_supersampling_level->isEnabled());
        QTest::mouseClick(form.high_quality_voxelization, Qt::LeftButton);
        QVERIFY(!form.voxel_supersampling_level->isEnabled());

        write_file(dir.settings(), "[main]\r\nhigh_quality_voxelization=1\r\n");
        // A form that reads the box as checked enables the list at start, with no click needed.
        TFrmMain checked(dir.path, prompts, starter);
        QVERIFY(checked.voxel_supersampling_level->isEnabled());
    }

    // An existing file: the form's keys are rewritten where they stand (each
    // keeping its own line end), keys it lacks are appended after the last
    // line of the section, everything else stays as it was.
    void existingFileRewrittenInPlace() {
        TempDir dir;
        write_file(dir.settings(), "; written by hand\r\n"
                                   "[main]\r\n"
                                   "resolution=1\r\n"
                                   "mystery=42\r\n"
                                   "source=/models/old.3ds\n"
                                   "flip_x=0\r\n"
                                   "\r\n"
                                   "[other]\r\n"
                                   "flip_x=9\r\n");
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        // The path is set directly, as a chosen file would set it, without opening a dialog.
        form.source = "/models/new.3ds";
        // The spaces are trimmed: the expected file has "voxel_resolution=80".
        form.VXLSize->setText(" 80 ");
        QVERIFY(form.SaveINI());
        // The comment line, resolution=1 and the unknown mystery=42 are unchanged. The source line
        // keeps its lone "\n", and the missing keys follow flip_x=0 in the default order, before
        // the blank line. The flip_x=9 in [other] is not touched.
        QCOMPARE(slurp(dir.settings()), std::string("; written by hand\r\n"
                                                    "[main]\r\n"
                                                    "resolution=1\r\n"
                                                    "mystery=42\r\n"
                                                    "source=/models/new.3ds\n"
                                                    "flip_x=0\r\n"
                                                    "destination=C:\\\r\n"
                                                    "voxel_resolution=80\r\n"
                                                    "model_scaler=1\r\n"
                                                    "flip_y=0\r\n"
                                                    "flip_z=0\r\n"
                                                    "estimate_origin=0\r\n"
                                                    "sgn=1\r\n"
                                                    "materials=1\r\n"
                                                    "textures=1\r\n"
                                                    "swap_xy=1\r\n"
                                                    "swap_yz=0\r\n"
                                                    "swap_zx=0\r\n"
                                                    "enable_viewer=0\r\n"
                                                    "voxel_dot_distance=0.7\r\n"
                                                    "normals_palette_id=4\r\n"
                                                    "skybox=C:\\3ds\\skyboxes\\forgebk.tga\r\n"
                                                    "use_skybox=1\r\n"
                                                    "viewer_only=0\r\n"
                                                    "jdv=0\r\n"
                                                    "high_quality_voxelization=0\r\n"
                                                    "voxel_supersampling_level=1\r\n"
                                                    "\r\n"
                                                    "[other]\r\n"
                                                    "flip_x=9\r\n"));
    }

    // Each row puts a bad text in one edit. last_written names the key just before that edit's own
    // key in the default order, because the save writes keys in order and stops at the first value
    // it cannot parse.
    void badNumberStopsSaveAtItsKey_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("last_written");
        QTest::addColumn<QString>("message");
        QTest::newRow("voxel resolution") << "VXLSize"
                                          << "abc"
                                          << "destination"
                                          << "'abc' is not a valid floating point value for Voxel "
                                             "Resolution. Use a full stop as the decimal "
                                             "separator, for example 0.7.";
        QTest::newRow("model scaler")
            << "VXLScale"
            << "1,5"
            << "voxel_resolution"
            << "'1,5' is not a valid floating point value for Model Scaler. Use a full "
               "stop as the decimal separator, for example 0.7.";
        QTest::newRow("dot distance empty")
            << "Voxel_Dot_Distance"
            << ""
            << "enable_viewer"
            << "'' is not a valid floating point value for Voxel Dot Distance. Use "
               "a full stop as the decimal separator, for example 0.7.";
        // 1e999 does not fit in a double, so it is refused like text that is not a number.
        QTest::newRow("overflow")
            << "VXLSize"
            << "1e999"
            << "destination"
            << "'1e999' is not a valid floating point value for Voxel Resolution. Use a full "
               "stop as the decimal separator, for example 0.7.";
    }
    void badNumberStopsSaveAtItsKey() {
        QFETCH(QString, edit);
        QFETCH(QString, text);
        QFETCH(QString, last_written);
        QFETCH(QString, message);
        TempDir dir;
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        // The edit is looked up by its object name, so the name in each row must match the
        // widget's objectName.
        form.findChild<QLineEdit*>(edit)->setText(text);
        QVERIFY(!form.SaveINI());
        QCOMPARE(prompts.errors.size(), size_t(1));
        QCOMPARE(QString::fromStdString(prompts.errors[0].text), message);
        QCOMPARE(prompts.errors[0].caption, std::string("Error"));
        // The file holds the keys up to and including last_written, nothing after.
        std::string all(kDefaultSettings);
        size_t line = all.find("\r\n" + last_written.toStdString() + "=");
        // The search starts two characters after the "\r\n" found before the key, so it finds the
        // end of that key's own line, and the +2 keeps that line end. For "destination", the
        // expected text is the default file up to and including "destination=C:\" and its CRLF.
        QCOMPARE(slurp(dir.settings()), all.substr(0, all.find("\r\n", line + 2) + 2));
    }

    void unwritableFileStopsSave() {
        TempDir dir;
        // A folder at the file's path makes opening it for writing fail on any system.
        std::filesystem::create_directory(dir.settings()); // a folder where the file should be
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        QVERIFY(!form.SaveINI());
        QCOMPARE(prompts.errors.size(), size_t(1));
        // Only the prefix is compared, because the reason after the colon comes from the system.
        // rfind with position 0 tests whether the text starts with that prefix.
        QVERIFY2(prompts.errors[0].text.rfind("Unable to write to " + dir.settings() + ": ", 0) == 0,
                 prompts.errors[0].text.c_str());
    }

    // A line end in a path would split its line in two, and the second half
    // could read back as another key.
    void pathWithLineEndIsRefused() {
        TempDir dir;
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        form.destination = "/tmp/a.vxl\r\nviewer_only=1";
        // The error message names the key whose value holds the line end.
        QVERIFY(!form.SaveINI());
        QCOMPARE(prompts.errors.size(), size_t(1));
        QCOMPARE(prompts.errors[0].text,
                 "Unable to write to " + dir.settings() + ": the value of destination holds a line end");
        // Refused before anything is written.
        QVERIFY(!std::filesystem::exists(dir.settings()));
    }

    void realsUseFullStopInAnyLocale() {
        DecimalCommaLocale locale;
        // The locale object switches the process to a locale with a decimal comma, if one is
        // installed. Without one, the test is skipped instead of passing untested.
        if (!locale.active()) QSKIP("no locale with a decimal comma on this system");
        TempDir dir;
        write_file(dir.settings(), "[main]\r\nmodel_scaler=0.5\r\n");
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        // Both reading "0.5" and showing it use a full stop, even though the locale's separator is
        // a comma.
        QCOMPARE(form.VXLScale->text(), QString("0.5"));
        form.Voxel_Dot_Distance->setText("1.25");
        QVERIFY(form.SaveINI());
        std::string saved = slurp(dir.settings());
        QCOMPARE(saved_line(saved, "model_scaler"), QString("model_scaler=0.5"));
        QCOMPARE(saved_line(saved, "voxel_dot_distance"), QString("voxel_dot_distance=1.25"));
    }

    // A read-only settings file is the user's choice: "Run Viewer" says the
    // save failed and starts nothing, and the file keeps its bytes and mode
    // (root included: nobody has a write permission).
    void readOnlySettingsFileIsKept() {
        TempDir dir;
        const std::string before = "[main]\r\nflip_z=7\r\n";
        write_file(dir.settings(), before);
        // Mode 0444 gives no write permission to owner, group or others.
        chmod(dir.settings().c_str(), 0444);
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        // Run Viewer saves first, and it starts the converter only if the save succeeds.
        form.RunViewer1Click();
        QCOMPARE(prompts.errors.size(), size_t(1));
        QCOMPARE(prompts.errors[0].text, "Unable to write to " + dir.settings() + ": the file is read-only");
        QVERIFY(starter.calls.empty());
        QCOMPARE(slurp(dir.settings()), before);
        struct stat st;
        QCOMPARE(stat(dir.settings().c_str(), &st), 0);
        // Masking with 07777 keeps the permission and special bits and drops the file type bits.
        QCOMPARE(int(st.st_mode & 07777), 0444);
        // Only the settings file is in the folder, so no temporary file was left behind.
        QCOMPARE(entries_of(dir.path), QStringList({"BRICKCAST FE.ini"}));
    }

    // A file the user may write in a folder the user may not (an install
    // folder) is rewritten in place: no temporary file is needed. Root may
    // write any folder, so there the save runs as nobody over a file nobody
    // owns in a folder root owns.
    void writableFileInUnwritableFolderIsRewrittenInPlace() {
        TempDir dir;
        const std::string folder = dir.path + "install/";
        // Mode 0755 lets the forked child traverse into the folder whichever user it runs as.
        QVERIFY(mkdir(folder.c_str(), 0755) == 0);
        const std::string path = folder + kSettingsFileName;
        write_file(path, "; kept\r\n[main]\r\nflip_z=7\r\n");
        const bool root = geteuid() == 0;
        // As root, the temporary folder is opened to others so user 65534 can reach the file, and
        // the file is given to that user. Otherwise, the folder is made 0555: the file stays
        // writable, but nothing new can be created beside it.
        if (root) {
            chmod(dir.path.c_str(), 0755);
            QVERIFY(chown(path.c_str(), 65534, 65534) == 0);
        } else {
            chmod(folder.c_str(), 0555);
        }
        // Not the form itself: a forked child (as nobody) must not touch Qt.
        const pid_t pid = fork();
        if (pid == 0) {
            // Exit status 3 marks a failure to drop privileges, which is distinct from a failed
            // write (1).
            if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            SettingsFile file(path);
            _exit(file.write_values("main", {{"flip_z", "0"}, {"source", "a.3ds"}}) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The folder's mode is restored before any check, because a failing QVERIFY returns at
        // once and the temporary folder must still be removable.
        chmod(folder.c_str(), 0755);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        // flip_z is rewritten where it stands, and source is appended with a CRLF after the
        // section's last line.
        QCOMPARE(slurp(path), std::string("; kept\r\n[main]\r\nflip_z=0\r\nsource=a.3ds\r\n"));
        // A temporary file could not have been created in the folder, and none is left there.
        QCOMPARE(entries_of(folder), QStringList({"BRICKCAST FE.ini"}));
        if (root) {
            struct stat st;
            QCOMPARE(stat(path.c_str(), &st), 0);
            // The uid stays 65534, so the file was written in place and not replaced by a new file
            // owned by root.
            QCOMPARE(int(st.st_uid), 65534); // still the owner's file
        }
    }

    // The converter reads 297 characters of a settings line: a longer path
    // would reach it cut, so the save refuses it before writing anything.
    void pathsLongerThanTheConverterReadsAreRefused_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("saved");
        // The limit is 296 minus the key's length: 290 for source and skybox, 285 for destination.
        // That is 297 characters less the key and its "=" sign.
        QTest::newRow("source at the limit") << "source" << 290 << true;
        QTest::newRow("source past it") << "source" << 291 << false;
        QTest::newRow("destination past it") << "destination" << 286 << false;
        QTest::newRow("skybox past it") << "skybox" << 291 << false;
    }
    void pathsLongerThanTheConverterReadsAreRefused() {
        QFETCH(QString, key);
        QFETCH(int, length);
        QFETCH(bool, saved);
        TempDir dir;
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        // The path is a "/" followed by length-1 letters, so it is exactly length characters long.
        const std::string path = "/" + std::string(size_t(length) - 1, 'p');
        if (key == "source") form.source = path;
        if (key == "destination") form.destination = path;
        if (key == "skybox") form.skybox = path;
        form.RunViewer1Click();
        QCOMPARE(starter.calls.size(), size_t(saved ? 1 : 0));
        QCOMPARE(std::filesystem::exists(dir.settings()), saved);
        if (saved) {
            // "source=" is 7 characters and the path is 290, which fills exactly the 297 the
            // converter reads.
            QCOMPARE(saved_line(slurp(dir.settings()), key).size(), 297);
            return;
        }
        QCOMPARE(prompts.errors.size(), size_t(1));
        const std::string k = key.toStdString();
        // Here 296 - k.size() is the same limit as in the rows: 290 for source, 285 for
        // destination.
        QCOMPARE(prompts.errors[0].text,
                 "The path in " + k +
                     " is too long for the converter: it reads at most 297 characters of a "
                     "settings line, which leaves " +
                     std::to_string(296 - k.size()) + " for " + k + ", and this path has " +
                     std::to_string(length) + ". Choose a shorter path.");
    }

    // Reals go out as plain decimals: an integer reading of 1e+05 would be 1.
    void realsAreWrittenWithoutExponent() {
        TempDir dir;
        write_file(dir.settings(), "[main]\r\nmodel_scaler=1e+05\r\n");
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        // The exponent form is read as a real and shown as the plain number 100000.
        QCOMPARE(form.VXLScale->text(), QString("100000"));
        form.VXLSize->setText("1e23");
        form.Voxel_Dot_Distance->setText("0.0000001");
        QVERIFY(form.SaveINI());
        const std::string saved = slurp(dir.settings());
        QCOMPARE(saved_line(saved, "model_scaler"), QString("model_scaler=100000"));
        // 1e23 is written out as a 1 followed by 23 zeros.
        QCOMPARE(saved_line(saved, "voxel_resolution"), QString("voxel_resolution=100000000000000000000000"));
        // Small values also keep their plain decimal form, not 1e-07.
        QCOMPARE(saved_line(saved, "voxel_dot_distance"), QString("voxel_dot_distance=0.0000001"));
    }

    // A settings file of many lines costs one reading when the form starts
    // and one reading and one writing per save, not one per key: counted by
    // the system's own notifications on the folder.
    void settingsFileIsReadOnceAndWrittenOncePerAction() {
        TempDir dir;
        std::string big = "[main]\r\n";
        // Two thousand lines make a per-key re-read or rewrite show up as extra opens.
        for (int i = 0; i < 2000; ++i)
            big += "; comment line " + std::to_string(i) + "\r\n";
        write_file(dir.settings(), big);
        // The watch is set before the form is built, so the read at start is counted.
        FileEvents events(dir.path);
        ScriptedPrompts prompts;
        RecordingStarter starter;
        TFrmMain form(dir.path, prompts, starter);
        QCOMPARE(events.opens_of(kSettingsFileName), 1);
        QVERIFY(form.SaveINI());
        // The new contents are written under another name in the folder and then renamed onto the
        // settings file, so the only open of the settings file itself is the read.
        QCOMPARE(events.opens_of(kSettingsFileName), 1); // read; the new contents arrive by a rename
        QCOMPARE(events.renames_to(kSettingsFileName), 1);
        // The comment lines survive at the start of the file, ahead of the keys that were
        // appended.
        QCOMPARE(slurp(dir.settings()).substr(0, big.size()), big);
    }
};

QTEST_MAIN(FormSettingsTest)
#include "form_settings_test.moc"
