// brickcastfe: the converter's front end. Takes no arguments; reads and
// writes "BRICKCAST FE.ini" beside itself and starts `brickcast` from there.
#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/module_path.h"
#include "frontend/converter_launch.h"
#include "frontend/form_main.h"
#include "frontend/qt_prompts.h"

namespace {

QtMessageHandler qt_handler = nullptr;

// Qt ends a program it cannot give a window system with an abort (a core
// dump, exit status 134) after its own explanation: ours ends it with 1.
void end_on_fatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (qt_handler != nullptr) qt_handler(type, context, message);
        return;
    }
    std::fprintf(stderr, "brickcastfe: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1);
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

int main(int argc, char** argv) {
    // No window system at all (an SSH session, a build server): say so in a
    // line rather than let Qt try every platform and abort.
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "brickcastfe: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, so there is "
                     "nowhere to show the form\n");
        return 1;
    }
    qt_handler = qInstallMessageHandler(end_on_fatal);
    QApplication app(argc, argv);
    QtPrompts prompts;
    // Started from a desktop, the converter gets a terminal window of its own
    // for its progress; started from a terminal, it writes into that one.
    SpawnStarter starter(console_command(this_process_console(), find_in_path));
    TFrmMain form(program_directory(), prompts, starter);
    prompts.set_owner(&form);
    form.show();
    return app.exec();
}
