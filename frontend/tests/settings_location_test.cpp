// The settings file of a front end installed in a folder it cannot write:
// read from and saved into the user's config folder, as the converter reads it,
// while the converter is still started from the front end's own folder.
#include <QLineEdit>
#include <QtTest>

#include <sys/stat.h>

#include <cstdlib>

#include "form_fixture.h"

class SettingsLocationTest : public QObject {
    Q_OBJECT

  private slots:
    void readOnlyProgramFolderUsesTheUsersConfigFolder() {
        TempDir program, user;
        const std::string config_file = user.path + "brickcast/BRICKCAST FE.ini";
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(user.path));
        chmod(program.path.c_str(), 0555);

        ScriptedPrompts prompts;
        RecordingStarter starter;
        {
            TFrmMain form(program.path, prompts, starter);
            QCOMPARE(form.settings_path(), config_file);
            QVERIFY(form.SaveINI());
        }
        QCOMPARE(slurp(config_file), std::string(kDefaultSettings));
        QVERIFY(!std::filesystem::exists(program.settings()));

        // Read back from there, and the converter started beside the front end.
        write_file(config_file, "[main]\r\nmodel_scaler=0.5\r\n");
        TFrmMain form(program.path, prompts, starter);
        QCOMPARE(form.VXLScale->text(), QString("0.5"));
        form.RunViewer1Click();
        QCOMPARE(starter.calls.size(), size_t(1));
        QCOMPARE(starter.calls[0].directory, program.path);
        chmod(program.path.c_str(), 0755);
        qunsetenv("XDG_CONFIG_HOME");
    }
};

QTEST_MAIN(SettingsLocationTest)
#include "settings_location_test.moc"
