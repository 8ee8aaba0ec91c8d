#pragma once

// Which kind of firmware file a content is, decided by the content alone
// (never by the file's name), and the image it gives for a device.

#include "flash_window.h"

#include <cstdint>
#include <span>
#include <string>

enum class FirmwareFormat { raw, intel_hex, motorola_srec, elf };

// "Intel HEX", "Motorola S-record" or "ELF"; empty for a raw image, which the
// texts name as they always did.
std::string firmware_format_name(FirmwareFormat format);

// ELF by its magic bytes; Intel HEX or Motorola S-records when the first
// record (after a byte-order mark, blank lines and lines of other text) is a
// whole record of that format, so that a text file damaged further on, or
// with a comment ahead of its records, is refused as that format, never
// taken as raw bytes; anything else is a raw image.
FirmwareFormat detect_firmware_format(std::span<const std::uint8_t> content);

// The image an Intel HEX, S-record or ELF content gives in `window`, or why
// none.
PlacedImage place_firmware(FirmwareFormat format, std::span<const std::uint8_t> content, const FlashWindow& window);
