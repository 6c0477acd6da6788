// The form's commands: "Load 3DS", "Set Skybox Texture", the resolution
// items, "Compile" with its overwrite question and error boxes, "Run Viewer",
// and the message box of a failed start.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "form_fixture.h"

// Registers the vector type with Qt's meta-type system.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

using Files = std::vector<std::string>; // dialog answers; "<cancel>" cancels
// A sentinel in a list of dialog answers: answer_files turns it into std::nullopt, which
// ScriptedPrompts returns as a cancelled dialog.
constexpr const char* kCancel = "<cancel>";

// A program directory with a model in it, and a form on it.
struct FormOnDisk {
    // dir is declared first because members initialise in declaration order, and model reads
    // dir.path.
    TempDir dir;
    ScriptedPrompts prompts;
    RecordingStarter starter;
    std::string model = dir.path + "tank.3ds";
    std::unique_ptr<TFrmMain> form;

    // The model file is written before the form is built on the program directory.
    FormOnDisk() {
        write_file(model, "3DS bytes");
        form = std::make_unique<TFrmMain>(dir.path, prompts, starter);
    }
    void answer_files(const Files& files) {
        for (const std::string& f : files)
            prompts.files.push_back(f == kCancel ? std::nullopt : std::optional<std::string>(f));
    }
    // The raw bytes of the settings file, so tests search with the "\r\n" line ends the file
    // holds.
    std::string saved() const { return slurp(dir.settings()); }
};

} // namespace

class FormCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void load3dsSetsSourceCaptionAndEnablesCompile() {
        FormOnDisk t;
        // The file of an earlier run does not enable "Compile" by itself.
        t.form->source = t.model;
        // No answer is queued, and ScriptedPrompts cancels on an exhausted script.
        t.form->Load1Click(); // cancelled
        QCOMPARE(t.prompts.dialogs.size(), size_t(1));
        QCOMPARE(t.prompts.dialogs[0].kind, FormFileDialog::Open3ds);
        // The dialog is preset to the current source because that file exists on disk.
        QCOMPARE(t.prompts.dialogs[0].preset, t.model);
        QVERIFY(!t.form->Button1->isEnabled());
        QCOMPARE(t.form->windowTitle(), QString("Brickcast Front End"));

        // A source path that does not exist here, so the next dialog gets no preset.
        t.form->source = "C:\\models\\gone.3ds";
        t.answer_files({"C:\\models\\ship.3ds"});
        t.form->Load1Click();
        QCOMPARE(t.prompts.dialogs[1].preset, std::string()); // no preset for a missing file
        QCOMPARE(t.form->source, std::string("C:\\models\\ship.3ds"));
        QCOMPARE(t.form->windowTitle(), QString("Brickcast Front End [ship.3ds]"));
        QVERIFY(t.form->Button1->isEnabled());
        // Loading a model changes the form only; no settings file is written.
        QVERIFY(!QFile::exists(QString::fromStdString(t.dir.settings()))); // nothing saved
    }

    void skyboxAndResolutionItems() {
        FormOnDisk t;
        // The first dialog is cancelled, which keeps the default skybox. The second picks a new
        // texture.
        t.answer_files({kCancel, "/sky/nightbk.tga"});
        t.form->SetSkyboxTexture1Click();
        QCOMPARE(t.prompts.dialogs[0].kind, FormFileDialog::OpenTga);
        QCOMPARE(t.prompts.dialogs[0].preset, std::string("C:\\3ds\\skyboxes\\forgebk.tga"));
        QCOMPARE(t.form->skybox, std::string("C:\\3ds\\skyboxes\\forgebk.tga"));
        t.form->SetSkyboxTexture1Click();
        QCOMPARE(t.form->skybox, std::string("/sky/nightbk.tga"));

        // The 1280x960 item is fourth of the five, and triggering it sets resolution to its index,
        // 3, with only that item checked.
        t.form->N1280x9601->trigger();
        QCOMPARE(t.form->resolution, 3);
        QAction* items[] = {t.form->N640x4801, t.form->N800x6001, t.form->N124x7681, t.form->N1280x9601,
                            t.form->N1600x12001};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(items[i]->isChecked(), i == 3);
        t.form->N1280x9601->trigger(); // a second click keeps it checked
        QVERIFY(t.form->N1280x9601->isChecked());
        // Choosing 640x480 gives resolution 0. Run Viewer then saves, so the saved file shows the
        // new skybox followed by resolution=0.
        t.form->N640x4801Click();
        QVERIFY(t.form->RunViewer1 != nullptr);
        t.form->RunViewer1->trigger();
        QVERIFY(t.saved().find("\r\nskybox=/sky/nightbk.tga\r\nresolution=0\r\n") != std::string::npos);
    }

    void compile_data() {
        QTest::addColumn<Files>("files");        // answers of the save dialog, in turn
        QTest::addColumn<bool>("target_exists"); // the chosen file is there already
        QTest::addColumn<QString>("answers");    // Y, N, C for each overwrite question
        QTest::addColumn<int>("dialogs");        // times the save dialog opens
        QTest::addColumn<QString>("error");      // the error box, "" for none
        QTest::addColumn<bool>("started");       // settings saved and converter started

        QTest::newRow("cancel") << Files{kCancel} << false << "" << 1 << "" << false;
        QTest::newRow("new file") << Files{"out.vxl"} << false << "" << 1 << "" << true;
        QTest::newRow("overwrite yes") << Files{"out.vxl"} << true << "Y" << 1 << "" << true;
        QTest::newRow("overwrite cancel") << Files{"out.vxl"} << true << "C" << 1 << "" << false;
        // Answering No to the overwrite question reopens the save dialog, and the second dialog
        // cancels.
        QTest::newRow("no reopens then cancel")
            << Files{"out.vxl", kCancel} << true << "N" << 2 << "" << false;
        QTest::newRow("no reopens then yes")
            << Files{"out.vxl", "out.vxl"} << true << "NY" << 2 << "" << true;
        QTest::newRow("source missing")
            << Files{"out.vxl"} << false << "" << 1 << "Error: Source Doesn't Exist" << false;
        QTest::newRow("empty destination")
            << Files{""} << false << "" << 1 << "Error: No Destination Entered" << false;
    }
    void compile() {
        QFETCH(Files, files);
        QFETCH(bool, target_exists);
        QFETCH(QString, answers);
        QFETCH(int, dialogs);
        QFETCH(QString, error);
        QFETCH(bool, started);
        FormOnDisk t;
        std::string target = t.dir.path + "out.vxl";
        if (target_exists) write_file(target, "old voxels");
        // The placeholder "out.vxl" becomes the full path in the temporary directory. kCancel and
        // "" pass through unchanged.
        for (std::string& f : files)
            if (f == "out.vxl") f = target;
        t.answer_files(files);
        // Each letter queues one answer: 'Y' is Yes, 'N' is No, and anything else, such as 'C', is
        // Cancel.
        for (QChar a : answers)
            t.prompts.answers.push_back(a == 'Y'   ? FormAnswer::Yes
                                        : a == 'N' ? FormAnswer::No
                                                   : FormAnswer::Cancel);
        // Rows expecting the source error point the form at a file that was never written.
        t.form->source = error.contains("Source") ? t.dir.path + "gone.3ds" : t.model;

        t.form->Button1Click();

        QCOMPARE(int(t.prompts.dialogs.size()), dialogs);
        for (const auto& d : t.prompts.dialogs)
            QCOMPARE(d.kind, FormFileDialog::SaveVxl);
        // One question per answer letter, so every queued answer is consumed by exactly one
        // overwrite question.
        QCOMPARE(int(t.prompts.questions.size()), answers.size());
        for (const std::string& q : t.prompts.questions)
            QCOMPARE(q, std::string("Are You Sure You Want To Overwrite out.vxl ?"));
        if (dialogs == 2) QCOMPARE(t.prompts.dialogs[1].preset, target); // reopened on the existing file
        if (error.isEmpty()) {
            QVERIFY(t.prompts.errors.empty());
        } else {
            QCOMPARE(t.prompts.errors.size(), size_t(1));
            QCOMPARE(QString::fromStdString(t.prompts.errors[0].text), error);
            QCOMPARE(t.prompts.errors[0].caption, std::string("Error"));
        }
        // Whether the settings file exists tells whether a save happened.
        QCOMPARE(QFile::exists(QString::fromStdString(t.dir.settings())), started);
        QCOMPARE(t.starter.calls.size(), size_t(started ? 1 : 0));
        if (started) {
            QCOMPARE(t.starter.calls[0].file, std::string("brickcast"));
            QCOMPARE(t.starter.calls[0].parameters, std::string());
            QCOMPARE(t.starter.calls[0].directory, t.dir.path);
            QVERIFY(t.saved().find("\r\ndestination=" + target + "\r\n") != std::string::npos);
            // The form neither creates nor truncates the target. A missing target reads back as
            // "", since slurp gives an empty string for it.
            QCOMPARE(slurp(target), std::string(target_exists ? "old voxels" : "")); // left to the converter
        }
    }

    void compilePresetsExistingDestination() {
        FormOnDisk t;
        // An existing file, here the model, stands as destination so the save dialog gets it as
        // preset. Both Compile calls cancel because no answers are queued.
        t.form->destination = t.model;
        t.form->Button1Click();
        t.form->destination = t.dir.path + "none.vxl";
        t.form->Button1Click();
        QCOMPARE(t.prompts.dialogs[0].preset, t.model);
        QCOMPARE(t.prompts.dialogs[1].preset, std::string());
    }

    // "Run Viewer" checks nothing and works before any model is chosen.
    void runViewerSavesViewOnlyThenCompileClearsIt() {
        FormOnDisk t;
        // The source is missing, yet Run Viewer shows no error and still starts the converter.
        t.form->source = t.dir.path + "gone.3ds";
        t.form->RunViewer1Click();
        QVERIFY(t.prompts.errors.empty());
        QCOMPARE(t.starter.calls.size(), size_t(1));
        QCOMPARE(t.starter.calls[0].file, std::string("brickcast"));
        QVERIFY(t.saved().find("\r\nviewer_only=1\r\n") != std::string::npos);
        // The saved file holds viewer_only=1, while the form's flag is false again after the run.
        QVERIFY(!t.form->viewer_only);

        t.form->source = t.model;
        t.answer_files({t.dir.path + "out.vxl"});
        // Compile saves viewer_only=0, so the converter does not take the earlier viewer-only
        // setting.
        t.form->Button1Click();
        QCOMPARE(t.starter.calls.size(), size_t(2));
        QVERIFY(t.saved().find("\r\nviewer_only=0\r\n") != std::string::npos);
    }

    void failedSaveStartsNothing() {
        FormOnDisk t;
        // "big" is not a real number. Each of the two saves fails with one error box, and nothing
        // is started.
        t.form->VXLScale->setText("big");
        t.form->RunViewer1Click();
        t.answer_files({t.dir.path + "out.vxl"});
        t.form->Button1Click();
        QCOMPARE(t.prompts.errors.size(), size_t(2));
        QVERIFY(t.starter.calls.empty());
        QVERIFY(!t.form->viewer_only);
    }

    // The real starter, with no converter in the program directory: the
    // settings are saved, then the start fails with the "not found" box.
    void missingConverterShowsLaunchError() {
        // The real starter with no console command, and no brickcast in the directory, so the
        // start fails with result #2.
        TempDir dir;
        ScriptedPrompts prompts;
        SpawnStarter starter({});
        TFrmMain form(dir.path, prompts, starter);
        write_file(dir.path + "tank.3ds", "3DS bytes");
        form.source = dir.path + "tank.3ds";
        prompts.files.push_back(dir.path + "tank.vxl");
        form.Button1Click();
        QCOMPARE(prompts.errors.size(), size_t(1));
        QCOMPARE(prompts.errors[0].text, std::string("ShellExecute error #2: File \"brickcast\" not found"));
        QCOMPARE(prompts.errors[0].caption, std::string("Error"));
        // The settings were written before the failed start.
        QVERIFY(slurp(dir.settings()).find("\r\nvoxel_supersampling_level=1\r\n") != std::string::npos);
        QVERIFY(form.isEnabled()); // the form stays
    }

    void exitClosesWithoutSaving() {
        FormOnDisk t;
        t.form->show();
        QVERIFY(t.form->isVisible());
        // Both Button2 and the Exit item hide the form, and neither writes the settings file.
        QTest::mouseClick(t.form->Button2, Qt::LeftButton);
        QVERIFY(!t.form->isVisible());
        t.form->show();
        t.form->Exit1->trigger();
        QVERIFY(!t.form->isVisible());
        QVERIFY(!QFile::exists(QString::fromStdString(t.dir.settings())));
    }
};

QTEST_MAIN(FormCommandsTest)
#include "form_commands_test.moc"
