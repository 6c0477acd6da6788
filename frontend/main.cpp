// brickcastfe: the converter's front end. Takes no arguments; reads and
// writes "BRICKCAST FE.ini" beside itself and starts `brickcast` from there.
#include <QApplication>

#include "common/module_path.h"
#include "frontend/converter_launch.h"
#include "frontend/form_main.h"
#include "frontend/qt_prompts.h"

int main(int argc, char** argv) {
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
