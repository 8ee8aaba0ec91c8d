#include "file_summary.h"

#include "c_format.h"

std::string file_summary(std::uint64_t size, std::uint32_t crc, FirmwareFormat format)
{
    std::string text = "Размер: " + std::to_string(size) + " Б   CRC: " + hex_upper(crc, 8);
    if (format != FirmwareFormat::raw)
        text += "   (образ из " + firmware_format_name(format) + ")";
    return text;
}
