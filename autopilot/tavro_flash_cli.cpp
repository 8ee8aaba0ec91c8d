#include "tavro_flash_console.h"

#include <hidapi.h>

int main(int argc, char** argv)
{
    // Once, here, before any worker thread uses hidapi.
    hid_init();
    return console_main(argc, argv, TAVRO_FLASH, [](const QStringList& arguments, ConsoleScreen& screen) {
        return run_tavro_flash(arguments, screen);
    });
}
