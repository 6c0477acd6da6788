/*
 * Puts the form's file dialogs and message boxes on screen as modal Qt dialogs parented to owner_,
 * which stays null until set_owner is called. choose_file sets up one QFileDialog for the
 * requested kind, presets the file name and gives back the picked path. show_error and
 * ask_yes_no_cancel show message boxes whose text is plain, not markup.
 */
#include "frontend/qt_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

// Paths cross into and out of Qt as UTF-8, both when presetting the name and when returning the
// chosen one.
std::optional<std::string> QtPrompts::choose_file(FormFileDialog dialog, const std::string& file_name) {
    QFileDialog d(owner_);
    switch (dialog) {
    case FormFileDialog::Open3ds:
        d.setWindowTitle(QStringLiteral("Open"));
        // 3DS first (the form's own format); then the formats of today's
        // modelling tools that the converter reads too.
        d.setNameFilters({QStringLiteral("3DS (*.3ds)"), QStringLiteral("glTF 2.0 (*.gltf *.glb)"),
                          QStringLiteral("OBJ (*.obj)"), QStringLiteral("FBX (*.fbx)"),
                          QStringLiteral("Collada (*.dae)"), QStringLiteral("PLY (*.ply)"),
                          QStringLiteral("STL (*.stl)")});
        // ExistingFile lets the dialog accept only a file that already exists.
        d.setFileMode(QFileDialog::ExistingFile);
        break;
    case FormFileDialog::SaveVxl:
        d.setWindowTitle(QStringLiteral("Save As"));
        d.setNameFilter(QStringLiteral("Voxel (*.vxl)"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setFileMode(QFileDialog::AnyFile);
        // A name typed without an extension gets one, so "tank" comes back as "tank.vxl".
        d.setDefaultSuffix(QStringLiteral("vxl"));
        // The form asks its own overwrite question, with No opening this dialog anew.
        d.setOption(QFileDialog::DontConfirmOverwrite);
        break;
    case FormFileDialog::OpenTga:
        d.setWindowTitle(QStringLiteral("Open"));
        d.setNameFilter(QStringLiteral("TGA (*.tga)"));
        d.setFileMode(QFileDialog::ExistingFile);
        break;
    }
    if (!file_name.empty()) d.selectFile(QString::fromUtf8(file_name));
    // Cancelling and an empty selection both give nothing; of several selected files only the
    // first is returned.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    return d.selectedFiles().first().toUtf8().toStdString();
}

void QtPrompts::show_error(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(caption), QString::fromUtf8(text),
                    QMessageBox::Ok, owner_);
    // File names end up in these texts: never let one read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

FormAnswer QtPrompts::ask_yes_no_cancel(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), QString::fromUtf8(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, owner_);
    box.setTextFormat(Qt::PlainText);
    // Escape and the close button answer Cancel, and the default branch below turns any other
    // result into Cancel too.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return FormAnswer::Yes;
    case QMessageBox::No:
        return FormAnswer::No;
    default:
        return FormAnswer::Cancel;
    }
}
