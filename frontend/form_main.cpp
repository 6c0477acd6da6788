// The form's behaviour: reading and saving the settings, the menu and button
// handlers, "Compile", "Run Viewer" and the start of the converter.
#include "frontend/form_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "common/c_numbers.h"
#include "common/path_text.h"
#include "common/settings_location.h"
#include "frontend/converter_launch.h"
#include "frontend/form_prompts.h"

// The resources live in this static library: name them here so the linker keeps them.
static void init_form_resources() {
    Q_INIT_RESOURCE(frontend);
}

namespace {

// The one section that both FormCreate reads and SaveINI writes.
constexpr const char* kSection = "main";
// Sixty seconds; FormCreate applies it to every control that has a hint.
constexpr int kHintMilliseconds = 60000;

// An existing file (not a folder) at path.
bool file_exists(const std::string& path) {
    struct stat st;
    // An empty path fails at once without calling stat, and a stat failure or a directory both
    // count as absent.
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string text_of(const QLineEdit* edit) {
    return edit->text().toUtf8().toStdString();
}

} // namespace

TFrmMain::TFrmMain(std::string program_dir, FormPrompts& prompts, ConverterStarter& starter, QWidget* parent)
    : QMainWindow(parent), program_dir_(std::move(program_dir)), prompts_(prompts), starter_(starter),
      ini_(settings_file_path(program_dir_)) {
    // The resources must be registered before build_controls loads the picture from them.
    init_form_resources();
    setObjectName(QStringLiteral("FrmMain"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    build_controls(client);
    build_menu();
    build_preview_item();
    place_on_screen();
    // FormCreate comes last because it fills the controls and calls SetRes, which checks the menu
    // items that build_menu creates.
    FormCreate();
}

void TFrmMain::FormCreate() {
    // Compile stays disabled until Load1Click has accepted a source file.
    Button1->setEnabled(false);

    // One reading of the file for all keys.
    const SettingsSection ini = ini_.read_section(kSection);
    source = ini.text("source", "C:\\3ds\\geosphere.3DS");
    destination = ini.text("destination", "C:\\");
    skybox = ini.text("skybox", "C:\\3ds\\skyboxes\\forgebk.tga");
    VXLSize->setText(QString::fromStdString(SettingsFile::real_text(ini.real("voxel_resolution", 200.0))));
    VXLScale->setText(QString::fromStdString(SettingsFile::real_text(ini.real("model_scaler", 1.0))));
    Voxel_Dot_Distance->setText(
        QString::fromStdString(SettingsFile::real_text(ini.real("voxel_dot_distance", 0.7))));

    // A box is checked only by the value 1; 0, 2 and anything else leave it clear.
    struct Flag {
        QCheckBox* box;
        const char* key;
        int default_value;
    } const flags[] = {
        {FlipX, "flip_x", 1},
        {FlipY, "flip_y", 0},
        {FlipZ, "flip_z", 0},
        {EstimateOrigin, "estimate_origin", 0},
        {usgn, "sgn", 1},
        {UseMaterials, "materials", 1},
        {UseTextures, "textures", 1},
        {SwapXY, "swap_xy", 1},
        {SwapYZ, "swap_yz", 0},
        {SwapZX, "swap_zx", 0},
        {EnableViewer, "enable_viewer", 0},
        {JDV, "jdv", 0},
        {Use_Skybox, "use_skybox", 1},
        {high_quality_voxelization, "high_quality_voxelization", 0},
    };
    for (const Flag& f : flags)
        f.box->setChecked(ini.integer(f.key, f.default_value) == 1);

    // The value is kept as read even when it lies outside 0 to 4; SetRes then checks no item.
    resolution = ini.integer("resolution", 2);
    // A stored 2 selects TS; 4, the default, or any other value selects RA2.
    Normals_Format->setCurrentIndex(ini.integer("normals_palette_id", 4) == 2 ? 0 : 1);
    // A level outside 1 to 10 selects no item (and saves back as 0).
    int level = ini.integer("voxel_supersampling_level", 1);
    // For example, a stored level of 3 selects index 2, which shows "3".
    voxel_supersampling_level->setCurrentIndex(level >= 1 && level <= 10 ? level - 1 : -1);

    // Needed because setChecked emits toggled only when the state changes, so a box left unchecked
    // would otherwise leave the combo box enabled.
    high_quality_voxelizationClick();
    SetRes();

    for (QWidget* w : findChildren<QWidget*>())
        if (!w->toolTip().isEmpty()) w->setToolTipDuration(kHintMilliseconds);
}

bool TFrmMain::path_refused(const char* key, const std::string& value) {
    if (!SettingsFile::storable(value)) {
        prompts_.show_error(
            "Unable to write to " + ini_.path() + ": the value of " + key + " holds a line end", "Error");
        return true;
    }
    // The line length is the key, one separating character and the value; for example, skybox (6
    // characters) with a 100-character path gives 107.
    const size_t line = std::strlen(key) + 1 + value.size();
    if (line <= kMaxSettingsLine) return false;
    prompts_.show_error(
        "The path in " + std::string(key) + " is too long for the converter: it reads at most " +
            std::to_string(kMaxSettingsLine) + " characters of a settings line, which leaves " +
            std::to_string(kMaxSettingsLine - std::strlen(key) - 1) + " for " + key + ", and this path has " +
            std::to_string(value.size()) + ". Choose a shorter path.",
        "Error");
    return true;
}

bool TFrmMain::edit_real(QLineEdit* edit, const char* caption, double* value) {
    std::string text = text_of(edit);
    if (parse_real_text(text, value)) return true;
    prompts_.show_error("'" + text + "' is not a valid floating point value for " + caption +
                            ". Use a full stop as the decimal separator, for example 0.7.",
                        "Error");
    // Focusing the edit and selecting its text lets the user type the number again at once.
    edit->setFocus();
    edit->selectAll();
    return false;
}

bool TFrmMain::SaveINI() {
    // A path the converter could not read whole, or that would split its
    // line, stops the save before anything is written.
    if (path_refused("source", source) || path_refused("destination", destination) ||
        path_refused("skybox", skybox))
        return false;

    std::vector<std::pair<std::string, std::string>> entries;
    // Each helper returns true so the calls can be chained with &&; only real can fail, and its
    // failure stops the entries after it.
    auto text = [&entries](const char* key, const std::string& value) {
        entries.emplace_back(key, value);
        return true;
    };
    auto integer = [&entries](const char* key, int value) {
        entries.emplace_back(key, SettingsFile::integer_text(value));
        return true;
    };
    auto real = [this, &entries](const char* key, QLineEdit* edit, const char* caption) {
        double value = 0;
        if (!edit_real(edit, caption, &value)) return false;
        entries.emplace_back(key, SettingsFile::real_text(value));
        return true;
    };
    // A checked box is stored as 1 and a clear one as 0, which matches the rule used when reading.
    auto flag = [&integer](const char* key, const QCheckBox* box) {
        return integer(key, box->isChecked() ? 1 : 0);
    };

    // The save order is the file's key order for a new file; the converter's
    // line reader relies on it (no key's line may come after a line holding
    // the same text). An edit that is not a number stops the save there; the
    // keys before it are written all the same.
    const bool complete =
        text("source", source) && text("destination", destination) &&
        real("voxel_resolution", VXLSize, "Voxel Resolution") &&
        real("model_scaler", VXLScale, "Model Scaler") && flag("flip_x", FlipX) && flag("flip_y", FlipY) &&
        flag("flip_z", FlipZ) && flag("estimate_origin", EstimateOrigin) && flag("sgn", usgn) &&
        flag("materials", UseMaterials) && flag("textures", UseTextures) && flag("swap_xy", SwapXY) &&
        flag("swap_yz", SwapYZ) && flag("swap_zx", SwapZX) && flag("enable_viewer", EnableViewer) &&
        real("voxel_dot_distance", Voxel_Dot_Distance, "Voxel Dot Distance") &&
        integer("normals_palette_id", Normals_Format->currentIndex() == 0 ? 2 : 4) &&
        text("skybox", skybox) && integer("resolution", resolution) && flag("use_skybox", Use_Skybox) &&
        integer("viewer_only", viewer_only ? 1 : 0) && flag("jdv", JDV) &&
        flag("high_quality_voxelization", high_quality_voxelization) &&
        integer("voxel_supersampling_level", voxel_supersampling_level->currentIndex() + 1);
    // Whatever was gathered is written in one call. For example, when Voxel Dot Distance holds
    // "0,7", the 15 keys from source to enable_viewer are written.
    if (!ini_.write_values(kSection, entries)) {
        prompts_.show_error("Unable to write to " + ini_.path() + ": " + ini_.error(), "Error");
        return false;
    }
    // A save cut short by a bad number still returns false, so no caller starts the converter.
    return complete;
}

void TFrmMain::SetCaption(const std::string& path) {
    setWindowTitle(QStringLiteral("Brickcast Front End [") + QString::fromUtf8(path_name_part(path)) +
                   QStringLiteral("]"));
}

void TFrmMain::SetRes() {
    QAction* items[] = {N640x4801, N800x6001, N124x7681, N1280x9601, N1600x12001};
    for (QAction* a : items)
        a->setChecked(false);
    // Clearing every item first means a value outside 0 to 4 leaves no item checked.
    if (resolution >= 0 && resolution <= 4) items[resolution]->setChecked(true);
}

void TFrmMain::set_resolution(int index) {
    resolution = index;
    SetRes();
}

// Each menu handler stores its item's position in the arrays built by build_menu.
void TFrmMain::N640x4801Click() {
    set_resolution(0);
}
void TFrmMain::N800x6001Click() {
    set_resolution(1);
}
void TFrmMain::N124x7681Click() {
    set_resolution(2);
}
void TFrmMain::N1280x9601Click() {
    set_resolution(3);
}
void TFrmMain::N1600x12001Click() {
    set_resolution(4);
}

void TFrmMain::high_quality_voxelizationClick() {
    // The level can be changed only while high-quality voxelization is checked.
    voxel_supersampling_level->setEnabled(high_quality_voxelization->isChecked());
}

void TFrmMain::Load1Click() {
    std::optional<std::string> chosen =
        prompts_.choose_file(FormFileDialog::Open3ds, file_exists(source) ? source : std::string());
    if (!chosen) return;
    source = *chosen;
    SetCaption(source);
    // Any file picked here enables Compile, and the title shows its name.
    Button1->setEnabled(true);
}

void TFrmMain::SetSkyboxTexture1Click() {
    // The remembered skybox path is offered as it stands, and cancelling keeps it.
    std::optional<std::string> chosen = prompts_.choose_file(FormFileDialog::OpenTga, skybox);
    if (chosen) skybox = *chosen;
}

void TFrmMain::Button1Click() {
    // "No" to the overwrite question opens the save dialog anew.
    for (;;) {
        std::optional<std::string> chosen = prompts_.choose_file(
            FormFileDialog::SaveVxl, file_exists(destination) ? destination : std::string());
        if (!chosen) return;
        destination = *chosen;
        // A destination that does not exist yet is taken without asking.
        if (!file_exists(destination)) break;
        FormAnswer answer = prompts_.ask_yes_no_cancel("Are You Sure You Want To Overwrite " +
                                                       path_name_part(destination) + " ?");
        if (answer == FormAnswer::Cancel) return;
        // No is left to the loop, which opens the save dialog again with the chosen file as its
        // start.
        if (answer == FormAnswer::Yes) break;
    }
    if (!file_exists(source)) {
        prompts_.show_error("Error: Source Doesn't Exist", "Error");
        return;
    }
    if (destination.empty()) {
        prompts_.show_error("Error: No Destination Entered", "Error");
        return;
    }
    // A compile writes viewer_only as 0, so a value left over from an earlier viewer run does not
    // carry into this save.
    viewer_only = false;
    if (!SaveINI()) return;
    auto end = std::make_shared<ProgramEnd>();
    // The start time is recorded before the launch, and the end is watched only when the start
    // succeeded.
    compile_started_ = std::time(nullptr);
    if (LaunchConverter(kConverterFileName, "", program_dir_, end)) watch_compile(end);
}

void TFrmMain::RunViewer1Click() {
    // viewer_only is true only while this save runs, so the file holds 1 for the converter, and it
    // is cleared again whether or not the save succeeded.
    viewer_only = true;
    bool saved = SaveINI();
    viewer_only = false;
    // No ProgramEnd is passed, so LaunchConverter uses the plain start and nothing watches the
    // viewer.
    if (saved) LaunchConverter(kConverterFileName, "", program_dir_);
}

bool TFrmMain::LaunchConverter(const std::string& file, const std::string& parameters,
                               const std::string& directory, std::shared_ptr<ProgramEnd> end) {
    // The watched start is used only when the caller passes an end to be set.
    int result = end ? starter_.start_watched(file, parameters, directory, std::move(end))
                     : starter_.start(file, parameters, directory);
    // Any number above 32, such as kLaunchStarted (33), means the program was started; 32 or below
    // is one of the failure numbers.
    if (result > 32) return true;
    // The message names the file the form tried to start.
    prompts_.show_error(shell_error_message(result, file), "Error");
    return false;
}

void TFrmMain::Button2Click() {
    // The Exit button and the Exit menu item both close the window in the same way.
    close();
}
void TFrmMain::Exit1Click() {
    close();
}
