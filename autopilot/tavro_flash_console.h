#pragma once

// The console program tavro-flash as a function of its arguments, so that
// tests can run it with short waits. The program calls hid_init first.

#include "console_front.h"
#include "hid_flasher.h"

#include <QStringList>

inline constexpr const char* TAVRO_FLASH = "tavro-flash";

// With --watch, a board that appeared in its bootloader is written once it
// has been there this long, and one back in its bootloader this soon after
// its success is taken for the same board, whose application did not start.
inline constexpr std::chrono::milliseconds BOARD_SETTLE{250};
inline constexpr std::chrono::milliseconds BOARD_CAME_BACK_WINDOW{5000};

// `arguments` begin with the program name. Every board written gets
// `timing`; the default is the board's real pacing.
ConsoleRun run_tavro_flash(const QStringList& arguments, ConsoleScreen& screen, HidTiming timing = {});

// Who `board` is, as its records name it.
BoardIdentity board_identity(const DeviceRecord& board);

// Starts the update of `board` with `image` as an entry of `batch`, its log
// beginning with `header`.
void start_board_update(ConsoleBatch& batch, const DeviceRecord& board, const std::vector<std::uint8_t>& image,
                        const std::string& header, bool verbose, HidTiming timing);
