// "Viewer" > "Preview VXL..." and the preview after a compile: vxlview,
// beside the front end, shows the written main VXL file with its turret and
// barrel in a window of its own.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

#include <sys/stat.h>

#include "common/path_text.h"
#include "frontend/converter_launch.h"
#include "frontend/form_main.h"
#include "frontend/form_prompts.h"

namespace {

constexpr int kWatchMilliseconds = 250;

bool is_file(const std::string& path, std::time_t* modified = nullptr) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (modified) *modified = st.st_mtime;
    return true;
}

} // namespace

void TFrmMain::build_preview_item() {
    Viewer1->addSeparator();
    PreviewVXL1 = Viewer1->addAction(QStringLiteral("&Preview VXL..."));
    PreviewVXL1->setObjectName(QStringLiteral("PreviewVXL1"));
    PreviewVXL1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(PreviewVXL1, &QAction::triggered, this, &TFrmMain::PreviewVXL1Click);
    compile_watch_ = new QTimer(this);
    compile_watch_->setInterval(kWatchMilliseconds);
    connect(compile_watch_, &QTimer::timeout, this, &TFrmMain::compile_watch_tick);
}

void TFrmMain::PreviewVXL1Click() {
    if (!is_file(destination)) {
        prompts_.show_error("Error: No VXL File To Preview: " + path_name_part(destination), "Error");
        return;
    }
    LaunchPreview(destination);
}

bool TFrmMain::LaunchPreview(const std::string& vxl_path) {
    // One argument, never a shell line; a name that starts with '-' would read
    // as an option, so it is made a path.
    if (vxl_path.empty()) return false;
    const std::string argument = vxl_path.front() == '-' ? "./" + vxl_path : vxl_path;
    int result = starter_.start_windowed(kPreviewFileName, argument, program_dir_);
    if (result > 32) return true;
    prompts_.show_error(shell_error_message(result, kPreviewFileName), "Error");
    return false;
}

void TFrmMain::watch_compile(std::shared_ptr<ProgramEnd> end) {
    compile_end_ = std::move(end);
    compile_target_ = destination;
    compile_watch_->start();
}

void TFrmMain::compile_watch_tick() {
    if (!compile_end_ || !compile_end_->ended) return;
    compile_watch_->stop();
    compile_end_.reset();
    // Only a file this run wrote: a converter that failed leaves an older
    // one (or none) behind.
    std::time_t modified = 0;
    if (is_file(compile_target_, &modified) && modified >= compile_started_) LaunchPreview(compile_target_);
}
