#pragma once

// What a flash press decides before the serial worker starts, the same for
// the window and the console program: whether the chosen file's size is
// accepted, and the header lines that open the log.

#include "firmware_read.h"
#include "report_poll.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Accepted image sizes, both inclusive. An image of MAX_FIRMWARE_SIZE bytes
// written from START_ADDRESS ends at 0xFFFF, the bootloader's last address.
inline constexpr std::size_t MIN_FIRMWARE_SIZE = 36 * 1024;
inline constexpr std::size_t MAX_FIRMWARE_SIZE = 58 * 1024;

inline constexpr SuccessTexts QUELLAN_SUCCESS{
    QT_TRANSLATE_NOOP("SuccessTexts", "Готово. Пульт перезапущен.\n"),
    QT_TRANSLATE_NOOP("SuccessTexts", "Успех"),
    QT_TRANSLATE_NOOP("SuccessTexts", "Прошивка загружена. Пульт перезапущен."),
};

// Reads `path` (a raw image: at most MAX_FIRMWARE_SIZE + 1 bytes; Intel HEX,
// S-records or ELF: placed in the flash from 0x1800, or from 0x08001800 for
// a file linked at the core's flash base) and refuses it when it cannot be
// read, gives no image for that flash, is a raw image that is plainly text,
// or its image is too small or too large, in this order.
CheckedFirmware read_transmitter_firmware(const QString& path);

// "Файл: …\nРазмер: … байт (… КБ)\nПорт: …\n" for the image about to be
// written through `port`; a HEX or ELF file's format follows its path.
std::string transmitter_header_lines(const CheckedFirmware& firmware, const QString& path, const QString& port);
