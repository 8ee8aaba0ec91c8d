#pragma once

#include "firmware_formats.h"

#include <cstdint>
#include <string>

// The line under the chosen path in both windows: "Размер: 50000 Б   CRC:
// 1A2B3C4D", followed by "   (образ из Intel HEX)" when the image was taken
// out of a file of that format.
std::string file_summary(std::uint64_t size, std::uint32_t crc, FirmwareFormat format);
