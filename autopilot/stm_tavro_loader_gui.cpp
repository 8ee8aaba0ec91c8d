#include "stm_tavro_loader_app.h"

#include "program_start.h"

#include <QApplication>

#include <hidapi.h>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    prepare_program();
    // Ties the window to its desktop entry, whose icon Wayland shells show.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.rcloaders.STM_Tavro_Loader"));
    // Once, here, before the window and the worker thread use hidapi. A
    // failure needs no handling of its own: enumeration then finds no board.
    hid_init();
    QtDialogs dialogs;
    STMTavroLoaderApp app(dialogs);
    app.run();
}
