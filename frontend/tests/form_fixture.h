// Shared pieces of the front end's tests: a temporary program directory,
// file dialogs and message boxes answered from a script, and a starter that
// records what it was asked to start.
#pragma once

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/converter_launch.h"
#include "frontend/form_main.h"
#include "frontend/form_prompts.h"

// A directory of its own with a trailing separator, removed at the end.
struct TempDir {
    std::string path;
    // mkdtemp replaces the Xs in tmpl in place and creates the directory. The trailing "/" lets
    // tests build file paths by concatenation.
    TempDir() {
        char tmpl[] = "/tmp/brickcastfe_test_XXXXXX";
        path = std::string(mkdtemp(tmpl)) + "/";
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // The settings file sits in the program directory, under the name the front end uses.
    std::string settings() const { return path + kSettingsFileName; }
};

inline std::string slurp(const std::string& path) {
    // Binary mode keeps "\r\n" bytes as they are. A missing file yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    // The temporary stream truncates any existing file and is flushed and closed at the end of the
    // statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Records every dialog, error box and question the form raises, and answers them from the queues
// in order.
class ScriptedPrompts : public FormPrompts {
  public:
    struct Dialog {
        FormFileDialog kind;
        std::string preset;
    };
    struct Box {
        std::string text, caption;
    };

    // Answers in order; an exhausted script cancels.
    std::deque<std::optional<std::string>> files;
    std::deque<FormAnswer> answers;

    std::vector<Dialog> dialogs;
    std::vector<std::string> questions;
    std::vector<Box> errors;

    // The dialog is recorded before it is answered, so cancelled dialogs are counted too. A queued
    // std::nullopt also cancels.
    std::optional<std::string> choose_file(FormFileDialog kind, const std::string& preset) override {
        dialogs.push_back({kind, preset});
        if (files.empty()) return std::nullopt;
        std::optional<std::string> answer = files.front();
        files.pop_front();
        return answer;
    }
    void show_error(const std::string& text, const std::string& caption) override {
        errors.push_back({text, caption});
    }
    // Each question is recorded. An empty answer queue gives Cancel, as if the user had dismissed
    // the box.
    FormAnswer ask_yes_no_cancel(const std::string& text) override {
        questions.push_back(text);
        if (answers.empty()) return FormAnswer::Cancel;
        FormAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Starts nothing: each call is recorded and answered with result, which is kLaunchStarted unless a
// test changes it.
class RecordingStarter : public ConverterStarter {
  public:
    struct Call {
        std::string file, parameters, directory;
    };
    std::vector<Call> calls;
    int result = kLaunchStarted;

    int start(const std::string& file, const std::string& parameters, const std::string& directory) override {
        calls.push_back({file, parameters, directory});
        return result;
    }
};

// The 24 keys as a new file gets them from a form showing the defaults.
inline const char kDefaultSettings[] = "[main]\r\n"
                                       "source=C:\\3ds\\geosphere.3DS\r\n"
                                       "destination=C:\\\r\n"
                                       "voxel_resolution=200\r\n"
                                       "model_scaler=1\r\n"
                                       "flip_x=1\r\n"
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
                                       "resolution=2\r\n"
                                       "use_skybox=1\r\n"
                                       "viewer_only=0\r\n"
                                       "jdv=0\r\n"
                                       "high_quality_voxelization=0\r\n"
                                       "voxel_supersampling_level=1\r\n";
