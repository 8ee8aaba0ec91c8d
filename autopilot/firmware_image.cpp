/*
 * Checks whether an image could start in the board's application area, judging by its first two
 * little-endian words, the initial stack pointer and the reset address. The checks after the
 * length test are independent, so one image can collect several issue texts. The same area limits
 * also form the flash window used for files with addresses.
 */
#include "firmware_image.h"
#include "user_text.h"

#include <QtGlobal>

#include "c_format.h"

namespace {

std::string board_address(std::uint64_t address)
{
    return "0x" + hex_upper(address, 8);
}

// Must stay above BOARD_FLASH_WINDOW, which uses it: objects in one file are initialised in the
// order of their definition.
const std::string APPLICATION_AREA =
    "0x" + hex_lower(START_APPLICATION_ADDR, 8) + "..0x" + hex_lower(END_APPLICATION_ADDR, 8);

// Needs at least four bytes. The bytes 00 60 00 08 give 0x08006000, on a host of any byte order.
std::uint32_t read_le32(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
        | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

const FlashWindow BOARD_FLASH_WINDOW{
    START_APPLICATION_ADDR, END_APPLICATION_ADDR, 0, board_address, QT_TRANSLATE_NOOP("FlashWindow", "области приложения"),
    APPLICATION_AREA};

std::vector<std::string> inspect_firmware_image(std::span<const std::uint8_t> image)
{
    // Returns at once, because the two words read below would lie beyond the end of the image.
    if (image.size() < 8)
        return {user_text("FirmwareImage", "Файл слишком маленький (меньше 8 байт).")};

    const std::uint32_t msp = read_le32(image.subspan(0, 4));
    const std::uint32_t reset_word = read_le32(image.subspan(4, 4));
    // Bit 0 marks Thumb code and is not part of the address: 0x08006101 means code at 0x08006100.
    const std::uint32_t reset_addr = reset_word & 0xFFFFFFFEu;

    std::vector<std::string> issues;
    if (msp < STACK_RANGE_LOW || msp > STACK_RANGE_HIGH)
        issues.push_back(filled(user_text("FirmwareImage", "Подозрительный MSP=0x%1 (обычно SRAM: 0x2000....)."),
                                {hex_upper(msp, 8)}));
    if ((reset_word & 1) == 0)
        issues.push_back(filled(user_text("FirmwareImage", "Reset_Handler=0x%1 без Thumb-бита (LSB должен быть 1)."),
                                {hex_upper(reset_word, 8)}));
    if (reset_addr < START_APPLICATION_ADDR || reset_addr > END_APPLICATION_ADDR)
        issues.push_back(filled(user_text("FirmwareImage", "Reset_Handler указывает вне области приложения: %1 (ожидалось %2)."),
                                {board_address(reset_addr), APPLICATION_AREA}));
    return issues;
}
