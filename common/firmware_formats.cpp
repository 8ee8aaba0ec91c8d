#include "firmware_formats.h"

#include "elf_image.h"
#include "intel_hex.h"

std::string firmware_format_name(FirmwareFormat format)
{
    switch (format) {
    case FirmwareFormat::intel_hex: return "Intel HEX";
    case FirmwareFormat::elf: return "ELF";
    case FirmwareFormat::raw: break;
    }
    return {};
}

FirmwareFormat detect_firmware_format(std::span<const std::uint8_t> content)
{
    if (looks_like_elf(content))
        return FirmwareFormat::elf;
    if (looks_like_intel_hex(content))
        return FirmwareFormat::intel_hex;
    return FirmwareFormat::raw;
}

PlacedImage place_firmware(FirmwareFormat format, std::span<const std::uint8_t> content, const FlashWindow& window)
{
    return format == FirmwareFormat::elf ? read_elf_image(content, window) : read_intel_hex(content, window);
}
