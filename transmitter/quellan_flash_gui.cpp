#include "dialogs.h"
#include "quellan_loader_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QtDialogs dialogs;
    QuellanLoaderApp app(dialogs);
    app.run();  // ends the process when the window closes
}
