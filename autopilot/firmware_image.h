#pragma once

#include "crc32.h"
#include "flash_window.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The board's application area and the checks of an image meant for it.

inline constexpr std::uint32_t START_APPLICATION_ADDR = 0x08006000;
inline constexpr std::uint32_t END_APPLICATION_ADDR = 0x0801DFFF;
inline constexpr std::uint32_t MAX_FIRMWARE_SIZE = END_APPLICATION_ADDR - START_APPLICATION_ADDR + 1;

// The application area as a flash window for HEX and ELF files; addresses
// in its texts as in the vector-table texts.
extern const FlashWindow BOARD_FLASH_WINDOW;

inline constexpr std::uint32_t STACK_RANGE_LOW = 0x20000000;
inline constexpr std::uint32_t STACK_RANGE_HIGH = 0x20020000;

// Issue texts for an image whose vector table does not fit the application
// area; empty when the image looks right.
std::vector<std::string> inspect_firmware_image(std::span<const std::uint8_t> image);
