// TFrmMain, the front end's one form: every option of the settings file as a
// control, the menu bar, "Compile" and "Run Viewer", and the start of the
// converter.
//
// The form keeps no state of its own between runs: it reads the settings
// file when it is created and writes every key before it starts the
// converter. The handlers are public so that the tests drive them as a
// click would; the file dialogs, message boxes and the process start are
// reached through FormPrompts and ConverterStarter.
#pragma once

#include <QMainWindow>
#include <ctime>
#include <memory>
#include <string>

#include "frontend/settings_file.h"

class ConverterStarter;
class FormPrompts;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
struct ProgramEnd;

// The settings file's name, beside the front end (and the converter) or in the user's config folder.
inline constexpr const char* kSettingsFileName = "BRICKCAST FE.ini";
// The converter reads at most this many characters of a settings line
// ("key=value"); a longer path would reach it cut.
inline constexpr size_t kMaxSettingsLine = 297;
// The converter, started from the front end's own directory.
inline constexpr const char* kConverterFileName = "brickcast";
// The VXL viewer, started from the same directory.
inline constexpr const char* kPreviewFileName = "vxlview";

class TFrmMain : public QMainWindow {
  public:
    // program_dir: the front end's own directory with its trailing separator;
    // the converter is started from there, and the settings file is read
    // there too unless that directory cannot be written (then the user's
    // config folder holds it: settings_file_path, the converter's rule).
    TFrmMain(std::string program_dir, FormPrompts& prompts, ConverterStarter& starter,
             QWidget* parent = nullptr);

    // Reads the settings into the controls; run once by the constructor.
    void FormCreate();
    // Writes all 24 keys in the save order, in one writing of the file.
    // False (after a message box) when a path is longer than the converter
    // reads or holds a line end (nothing is written), when an edit text is
    // not a number (the keys before it are written, the rest are not), or
    // when the file cannot be written (it is left as it was).
    bool SaveINI();
    // Caption "Brickcast Front End [" + the path's file name + "]".
    void SetCaption(const std::string& path);
    // Checks the "Resolution" item whose index is `resolution`, none when it is outside 0 to 4.
    void SetRes();
    // Starts directory + file; a failure shows its message box. True when started.
    // With `end`, the start is watched (see ConverterStarter::start_watched).
    bool LaunchConverter(const std::string& file, const std::string& parameters, const std::string& directory,
                         std::shared_ptr<ProgramEnd> end = nullptr);
    // Starts vxlview on the VXL file in a window of its own; a failure shows
    // the same message box as a failed converter start. True when started.
    bool LaunchPreview(const std::string& vxl_path);

    void Load1Click();             // File > Load 3DS
    void SetSkyboxTexture1Click(); // Viewer > Set Skybox Texture
    void N640x4801Click();         // Viewer > Resolution > 640x480
    void N800x6001Click();         //                        800x600
    void N124x7681Click();         //                        1024x768
    void N1280x9601Click();        //                        1280x960
    void N1600x12001Click();       //                        1600x1200
    void high_quality_voxelizationClick();
    void Button1Click();    // "Compile"
    void RunViewer1Click(); // Viewer > Run Viewer
    void Button2Click();    // "Exit"
    void Exit1Click();      // File > Exit

    // Viewer > Preview VXL...: vxlview on `destination`.
    void PreviewVXL1Click();

    const std::string& settings_path() const { return ini_.path(); }

    // Form state: the three paths, the viewer's screen size (index 0 to 4,
    // other values kept as read) and the view-only flag of "Run Viewer".
    std::string source;
    std::string destination;
    std::string skybox;
    int resolution = 2;
    bool viewer_only = false;

    // Controls, under the names they have on the form (also their object names).
    QLabel* Image1 = nullptr;
    QWidget* Bevel1 = nullptr;
    QWidget* Bevel2 = nullptr;
    QWidget* Bevel3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* VXLScale = nullptr;
    QLineEdit* VXLSize = nullptr;
    QLineEdit* Voxel_Dot_Distance = nullptr;
    QCheckBox* Use_Skybox = nullptr;
    QCheckBox* EnableViewer = nullptr;
    QCheckBox* high_quality_voxelization = nullptr;
    QComboBox* voxel_supersampling_level = nullptr;
    QComboBox* Normals_Format = nullptr;
    QCheckBox* FlipX = nullptr;
    QCheckBox* FlipY = nullptr;
    QCheckBox* FlipZ = nullptr;
    QCheckBox* SwapXY = nullptr;
    QCheckBox* SwapYZ = nullptr;
    QCheckBox* SwapZX = nullptr;
    QCheckBox* EstimateOrigin = nullptr;
    QCheckBox* UseMaterials = nullptr;
    QCheckBox* usgn = nullptr;
    QCheckBox* UseTextures = nullptr;
    QCheckBox* JDV = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    // Menu bar (MainMenu1).
    QMenu* File1 = nullptr;
    QAction* Load1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Viewer1 = nullptr;
    QAction* RunViewer1 = nullptr;
    QAction* SetSkyboxTexture1 = nullptr;
    QMenu* Resolution1 = nullptr;
    QAction* N640x4801 = nullptr;
    QAction* N800x6001 = nullptr;
    QAction* N124x7681 = nullptr;
    QAction* N1280x9601 = nullptr;
    QAction* N1600x12001 = nullptr;
    QAction* PreviewVXL1 = nullptr;

  private:
    void build_controls(QWidget* client);
    void build_menu();
    void place_on_screen();
    void set_resolution(int index);
    void build_preview_item();
    // After "Compile": when the converter has ended and has written the
    // main VXL file since it was started, vxlview shows it.
    void watch_compile(std::shared_ptr<ProgramEnd> end);
    void compile_watch_tick();
    bool edit_real(QLineEdit* edit, const char* caption, double* value);
    // Shows why a path cannot be saved (a line end, or longer than the
    // converter reads) and gives true; false when it can.
    bool path_refused(const char* key, const std::string& value);

    std::string program_dir_;
    FormPrompts& prompts_;
    ConverterStarter& starter_;
    SettingsFile ini_;
    QTimer* compile_watch_ = nullptr;
    std::shared_ptr<ProgramEnd> compile_end_;
    std::string compile_target_;
    std::time_t compile_started_ = 0;
};
