// The form's file dialogs and message boxes as real Qt dialogs.
#pragma once

#include "frontend/form_prompts.h"

class QWidget;

class QtPrompts : public FormPrompts {
  public:
    // owner: the window the dialogs are modal to (may be set after the form is made).
    void set_owner(QWidget* owner) { owner_ = owner; }

    std::optional<std::string> choose_file(FormFileDialog dialog, const std::string& file_name) override;
    void show_error(const std::string& text, const std::string& caption) override;
    FormAnswer ask_yes_no_cancel(const std::string& text) override;

  private:
    QWidget* owner_ = nullptr;
};
