#pragma once

// Which kind of firmware file a content is, decided by the content alone
// (never by the file's name), and the image it gives for a device.

#include "flash_window.h"

#include <cstdint>
#include <span>
#include <string>

enum class FirmwareFormat { raw, intel_hex, elf };

// "Intel HEX" or "ELF"; empty for a raw image, which the texts name as they
// always did.
std::string firmware_format_name(FirmwareFormat format);

// Intel HEX text or ELF by their content; anything else is a raw image.
FirmwareFormat detect_firmware_format(std::span<const std::uint8_t> content);

// The image an Intel HEX or ELF content gives in `window`, or why none.
PlacedImage place_firmware(FirmwareFormat format, std::span<const std::uint8_t> content, const FlashWindow& window);
