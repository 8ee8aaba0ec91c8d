#include "dialogs.h"
#include "quellan_loader_app.h"

#include "program_start.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    prepare_program();
    // Ties the window to its desktop entry, whose icon Wayland shells show.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.rcloaders.Quellan_Loader"));
    QtDialogs dialogs;
    QuellanLoaderApp app(dialogs);
    app.run();  // ends the process when the window closes
}
