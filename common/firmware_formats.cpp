/*
 * Tells a firmware file's format from its bytes and passes the content to the matching reader; the
 * result of detection is what selects the reader in place_firmware.
 */
#include "firmware_formats.h"

#include "elf_image.h"
#include "intel_hex.h"
#include "motorola_srec.h"
#include "text_records.h"


std::string firmware_format_name(FirmwareFormat format)
{
    switch (format) {
    case FirmwareFormat::intel_hex: return "Intel HEX";
    case FirmwareFormat::motorola_srec: return "Motorola S-record";
    case FirmwareFormat::elf: return "ELF";
    case FirmwareFormat::raw: break;
    }
    return {};
}

FirmwareFormat detect_firmware_format(std::span<const std::uint8_t> content)
{
    if (looks_like_elf(content))
        return FirmwareFormat::elf;
    const std::span<const std::uint8_t> first = first_record(content, [](std::span<const std::uint8_t> line) {
        return is_intel_hex_record(line) || is_motorola_srecord(line);
    });
    // The search accepts either format, so the tests run again to tell which one matched; when
    // neither does, the content counts as raw.
    if (is_intel_hex_record(first))
        return FirmwareFormat::intel_hex;
    if (is_motorola_srecord(first))
        return FirmwareFormat::motorola_srec;
    return FirmwareFormat::raw;
}

PlacedImage place_firmware(FirmwareFormat format, std::span<const std::uint8_t> content, const FlashWindow& window)
{
    switch (format) {
    case FirmwareFormat::elf: return read_elf_image(content, window);
    case FirmwareFormat::motorola_srec: return read_motorola_srec(content, window);
    case FirmwareFormat::intel_hex:
    case FirmwareFormat::raw: break;
    }
    // Raw shares this path with Intel HEX, so a caller must deal with raw content beforehand, as
    // read_firmware_file does by returning early.
    return read_intel_hex(content, window);
}
