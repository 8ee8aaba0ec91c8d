/*
 * Hands the command line to console_main, with run_quellan_flash as the program's body.
 */
#include "quellan_flash_console.h"

int main(int argc, char** argv)
{
    return console_main(argc, argv, QUELLAN_FLASH, [](const QStringList& arguments, ConsoleScreen& screen) {
        return run_quellan_flash(arguments, screen);
    });
}
