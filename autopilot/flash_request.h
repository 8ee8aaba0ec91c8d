#pragma once

// What a flash press decides before the HID worker starts, the same for the
// window and the console program: whether the chosen file is fit for the
// board, the header lines that open the log, and how a board is named.

#include "firmware_read.h"
#include "hid_flasher.h"
#include "report_poll.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr SuccessTexts BOARD_SUCCESS_TEXTS{
    QT_TRANSLATE_NOOP("SuccessTexts", "Готово. Устройство перезапустится.\n"),
    QT_TRANSLATE_NOOP("SuccessTexts", "Успешно"),
    QT_TRANSLATE_NOOP("SuccessTexts", "ПО загружено. Устройство перезапустится."),
};

// Reads `path` (a raw image: at most MAX_FIRMWARE_SIZE + 1 bytes; Intel HEX,
// S-records or ELF: placed in the application area) and refuses it when it cannot be
// read, gives no image for the application area, is larger than the area or
// its vector table does not fit the area, in this order.
CheckedFirmware read_board_firmware(const QString& path);

// The lines the log starts with: with `verbose` the path, size, CRC and
// device; otherwise the file name, size in KB and board. The image's size
// and CRC; a HEX or ELF file's format beside its name. `board` is the
// board's choice text.
std::string board_header_lines(const CheckedFirmware& firmware, const QString& path, const std::string& board,
                               bool verbose);

// Why `board` is not written: its product string does not name its
// bootloader (by the rule of the look after writing), so it runs its
// application, and a write would end in a success that proves nothing. A
// board without a product string does not show its bootloader either.
std::optional<Refusal> refuse_board_not_in_bootloader(const DeviceRecord& board);

// The board as a list shows it: its label, followed by its serial number in
// parentheses when `show_device_id` is set and the number is not empty, and
// a mark when it is not in its bootloader.
QString board_choice_text(const DeviceRecord& device, bool show_device_id);
