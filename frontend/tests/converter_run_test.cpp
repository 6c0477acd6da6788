// The whole path with the real converter: "Load 3DS" and "Compile" on the
// sample tank write the settings and start `brickcast` beside the front end,
// which converts the model into VXL and HVA files on its own.
#include <QLineEdit>
#include <QtTest>
#include <chrono>
#include <thread>

#include "form_fixture.h"

class ConverterRunTest : public QObject {
    Q_OBJECT

  private slots:
    void compileConvertsTheSampleTank() {
        const std::string bin = std::string(TOOLSET_BIN_DIR) + "/";
        const std::string model = std::string(TOOLSET_SOURCE_DIR) + "/samples/tank.3ds";
        if (access((bin + "brickcast").c_str(), X_OK) != 0) QSKIP("the converter is not built");
        TempDir dir;
        for (const char* file : {"brickcast", "palette.pal", "ts_normals.txt", "ra2_normals.txt"})
            std::filesystem::copy_file(bin + file, dir.path + file);
        std::filesystem::create_directory(dir.path + "out");

        ScriptedPrompts prompts;
        SpawnStarter starter({});
        TFrmMain form(dir.path, prompts, starter);
        prompts.files = {model, dir.path + "out/tank.vxl"};
        form.Load1Click();
        form.VXLSize->setText("40");
        form.Button1Click();
        QVERIFY(prompts.errors.empty());
        QVERIFY(slurp(dir.settings()).find("\r\nsource=" + model + "\r\n") != std::string::npos);

        // The converter runs detached; wait for its last files.
        const char* outputs[] = {"tank.vxl",    "tank.hva",     "tanktur.vxl",
                                 "tanktur.hva", "tankbarl.vxl", "tankbarl.hva"};
        auto all_there = [&] {
            for (const char* f : outputs)
                if (!std::filesystem::exists(dir.path + "out/" + f)) return false;
            return slurp(dir.path + "out/tank.vxl").rfind("Voxel Animation", 0) == 0;
        };
        for (int i = 0; i < 1200 && !all_there(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QVERIFY(all_there());
    }
};

QTEST_MAIN(ConverterRunTest)
#include "converter_run_test.moc"
