#include "tavro_flash_console.h"

#include <QCoreApplication>

#include <hidapi.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Once, here, before any worker thread uses hidapi.
    hid_init();
    const bool live = prepare_terminal_output();
    ConsoleScreen screen(std::cout, std::cerr, live, terminal_columns());
    const int status = run_tavro_flash(QCoreApplication::arguments(), screen).status;
    std::cout.flush();
    std::cerr.flush();
    // The workers have returned, or one is stuck closing its device: end
    // without static destructors, which it could race.
    std::_Exit(status);
}
