/*
 * Builds the size and CRC line, the CRC padded to eight digits, and adds the format name unless
 * the image is raw.
 */
#include "file_summary.h"
#include "user_text.h"

#include "c_format.h"

std::string file_summary(std::uint64_t size, std::uint32_t crc, FirmwareFormat format)
{
    std::string text = filled(user_text("FileSummary", "Размер: %1 Б   CRC: %2"), {std::to_string(size), hex_upper(crc, 8)});
    if (format != FirmwareFormat::raw)
        text += filled(user_text("FileSummary", "   (образ из %1)"), {firmware_format_name(format)});
    return text;
}
