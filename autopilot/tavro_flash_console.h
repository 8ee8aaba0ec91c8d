#pragma once

// The console program tavro-flash as a function of its arguments, so that
// tests can run it with short waits. The program calls hid_init first.

#include "console_front.h"
#include "hid_flasher.h"

#include <QStringList>

inline constexpr const char* TAVRO_FLASH = "tavro-flash";

// `arguments` begin with the program name. Every board written gets
// `timing`; the default is the board's real pacing.
ConsoleRun run_tavro_flash(const QStringList& arguments, ConsoleScreen& screen, HidTiming timing = {});
