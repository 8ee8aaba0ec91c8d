#include "quellan_flash_console.h"

#include <QCoreApplication>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool live = prepare_terminal_output();
    ConsoleScreen screen(std::cout, std::cerr, live, terminal_columns());
    const int status = run_quellan_flash(QCoreApplication::arguments(), screen).status;
    std::cout.flush();
    std::cerr.flush();
    // The workers have returned, or one is stuck closing its port: end
    // without static destructors, which it could race.
    std::_Exit(status);
}
