// "Viewer" > "Preview VXL..." and the preview after a compile: vxlview is
// started on the main VXL file in a window of its own, with the converter's
// start-error texts, and only after the converter has written that file.
#include <QAction>
#include <QtTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <chrono>
#include <thread>

#include "form_fixture.h"

namespace {

// Records the watched and windowed starts besides the plain ones.
class WatchingStarter : public RecordingStarter {
  public:
    // Each start_windowed call's file, parameters and directory, in call order; the converter's
    // starts go to the inherited calls list instead.
    std::vector<Call> windowed;
    // The ProgramEnd of each watched start, kept so that a test can set ended itself and so stand
    // in for the converter's exit.
    std::vector<std::shared_ptr<ProgramEnd>> ends;
    // What start_windowed answers; LaunchPreview counts any value above 32 as started, so a test
    // sets a lower one to reach the error prompt.
    int windowed_result = kLaunchStarted;

    // A watched start is recorded twice, in ends and as a plain start, so a compile shows up in
    // calls as well.
    int start_watched(const std::string& file, const std::string& parameters, const std::string& directory,
                      std::shared_ptr<ProgramEnd> end) override {
        ends.push_back(std::move(end));
        return start(file, parameters, directory);
    }
    int start_windowed(const std::string& file, const std::string& parameters,
                       const std::string& directory) override {
        windowed.push_back({file, parameters, directory});
        return windowed_result;
    }
};

// Members are built in declaration order, so dir exists before model and target take their paths
// from it.
struct PreviewForm {
    TempDir dir;
    ScriptedPrompts prompts;
    WatchingStarter starter;
    std::string model = dir.path + "tank.3ds";
    std::string target = dir.path + "out.vxl";
    std::unique_ptr<TFrmMain> form;

    // The model file exists before the form is built, and the form's source points at it.
    PreviewForm() {
        write_file(model, "3DS bytes");
        form = std::make_unique<TFrmMain>(dir.path, prompts, starter);
        form->source = model;
    }
};

// Made executable (0755) so that SpawnStarter can run the script by its path.
void write_script(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// Polls up to 1000 times at 20 ms until the file ends in a line end, so a half-written line is
// never compared; "timed out" makes the comparison fail with a readable value.
std::string wait_for(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        std::string text = slurp(path);
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "timed out";
}

} // namespace

class VxlPreviewTest : public QObject {
    Q_OBJECT

  private slots:
    void menuItemStartsTheViewerOnTheDestination() {
        PreviewForm t;
        QCOMPARE(t.form->PreviewVXL1->text(), QString("&Preview VXL..."));
        QCOMPARE(t.form->PreviewVXL1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));

        t.form->destination = t.target; // not written yet
        t.form->PreviewVXL1->trigger();
        QCOMPARE(t.starter.windowed.size(), size_t(0));
        QCOMPARE(t.prompts.errors.size(), size_t(1));
        // The error names only the file's name part, not its folder.
        QCOMPARE(t.prompts.errors[0].text, std::string("Error: No VXL File To Preview: out.vxl"));

        write_file(t.target, "voxels");
        t.form->PreviewVXL1->trigger();
        QCOMPARE(t.starter.windowed.size(), size_t(1));
        QCOMPARE(t.starter.windowed[0].file, std::string("vxlview"));
        QCOMPARE(t.starter.windowed[0].parameters, t.target);
        QCOMPARE(t.starter.windowed[0].directory, t.dir.path);

        // 2 is not above 32, so the shell error text with the caption "Error" is expected.
        t.starter.windowed_result = 2;
        t.form->PreviewVXL1->trigger();
        QCOMPARE(t.prompts.errors.size(), size_t(2));
        QCOMPARE(t.prompts.errors[1].text, std::string("ShellExecute error #2: File \"vxlview\" not found"));
        QCOMPARE(t.prompts.errors[1].caption, std::string("Error"));
        QCOMPARE(t.starter.calls.size(), size_t(0)); // never the converter
    }

    // After "Compile" the viewer starts once the converter has ended, and only
    // on a file that this run wrote.
    void compileEndsInThePreviewOfTheWrittenFile() {
        // One run where the converter writes the target and one where it leaves the old file.
        for (bool written : {true, false}) {
            PreviewForm t;
            write_file(t.target, "old voxels");
            // Dated an hour back, so the old file is older than the compile's start and must not
            // be previewed.
            const struct utimbuf hour_ago = {std::time(nullptr) - 3600, std::time(nullptr) - 3600};
            utime(t.target.c_str(), &hour_ago);
            t.prompts.files.push_back(t.target);
            t.prompts.answers.push_back(FormAnswer::Yes);
            t.form->Button1Click();
            QCOMPARE(t.starter.calls.size(), size_t(1));
            QCOMPARE(t.starter.ends.size(), size_t(1));
            // 400 ms is longer than the 250 ms watch interval, so at least one tick ran while the
            // converter had not ended.
            QTest::qWait(400);
            QCOMPARE(t.starter.windowed.size(), size_t(0)); // the converter still runs
            if (written) write_file(t.target, "new voxels");
            // The next tick sees the end, stops the watch and drops the ProgramEnd.
            t.starter.ends[0]->ended = true;
            if (written) {
                QTRY_COMPARE_WITH_TIMEOUT(t.starter.windowed.size(), size_t(1), 3000);
                QCOMPARE(t.starter.windowed[0].file, std::string("vxlview"));
                QCOMPARE(t.starter.windowed[0].parameters, t.target);
            }
            // Two more intervals pass to show that the preview starts at most once and never for
            // the stale file.
            QTest::qWait(600);
            QCOMPARE(t.starter.windowed.size(), size_t(written ? 1 : 0));
            QVERIFY(t.prompts.errors.empty());
        }
    }

    // The real starter: vxlview gets the path as its one argument and no
    // terminal in front of it; a watched start reports the end.
    void realStartsPassOneArgument() {
        TempDir dir;
        // Each argument lands bracketed on its own line, so a split or shell-run argument would
        // show as extra lines.
        write_script(dir.path + "vxlview", "for a in \"$@\"; do echo \"[$a]\"; done > args.txt\n");
        write_script(dir.path + "brickcast", "echo done > ended.txt\nexit 111\n");
        // Records that it ran, drops its first argument ("-e") and runs the rest.
        write_script(dir.path + "term", "echo terminal > term.txt\nshift\nexec \"$@\"\n");
        SpawnStarter starter({dir.path + "term", "-e"});
        // A space and a ";" must reach vxlview as part of one argument.
        QCOMPARE(starter.start_windowed("vxlview", "/units/my tank;rm -rf x.vxl", dir.path), kLaunchStarted);
        QCOMPARE(wait_for(dir.path + "args.txt"), std::string("[/units/my tank;rm -rf x.vxl]\n"));
        // A windowed start does not go through the terminal prefix.
        QVERIFY(!QFile::exists(QString::fromStdString(dir.path + "term.txt")));

        auto end = std::make_shared<ProgramEnd>();
        QCOMPARE(starter.start_watched("brickcast", "", dir.path, end), kLaunchStarted);
        // Waits up to 500 × 10 ms for the watched program to end.
        for (int i = 0; i < 500 && !end->ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QVERIFY(end->ended);
        QCOMPARE(WEXITSTATUS(end->status.load()), 111);
        // A watched start, unlike a windowed one, runs behind the terminal.
        QCOMPARE(slurp(dir.path + "term.txt"), std::string("terminal\n"));
    }
};

QTEST_MAIN(VxlPreviewTest)
#include "vxl_preview_test.moc"
