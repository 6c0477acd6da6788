// The modal pieces of the form: its three file dialogs and its message
// boxes. The program shows real dialogs (qt_prompts.h); the tests answer them
// from a script.
#pragma once

#include <optional>
#include <string>

enum class FormFileDialog {
    Open3ds, // Open3dsDialog: "3DS|*.3ds"
    SaveVxl, // SaveVXLDialog: "Voxel|*.vxl", default extension "vxl"
    OpenTga, // OpenTGADialog: "TGA|*.tga"
};

enum class FormAnswer { Yes, No, Cancel };

class FormPrompts {
  public:
    virtual ~FormPrompts() = default;
    // Shows the dialog with its file name preset (empty: none); the chosen
    // path, or nothing when the user cancels.
    virtual std::optional<std::string> choose_file(FormFileDialog dialog, const std::string& file_name) = 0;
    // A message box with an OK button.
    virtual void show_error(const std::string& text, const std::string& caption) = 0;
    // A warning box offering Yes, No and Cancel; closing it counts as Cancel.
    virtual FormAnswer ask_yes_no_cancel(const std::string& text) = 0;
};
