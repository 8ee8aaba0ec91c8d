#include "flash_request.h"
#include "user_text.h"

#include "c_format.h"
#include "serial_flasher.h"

namespace {

// At least four digits, as the protocol's texts write them; an address of
// the core's 32-bit space (its flash base 0x08000000, RAM) with at least
// eight, as such addresses are written.
std::string transmitter_address(std::uint64_t address)
{
    return "0x" + hex_lower(address, address > 0xFFFFFF ? 8 : 4);
}

// A file linked at the core's own flash base addresses the same flash from
// here on.
constexpr std::uint32_t CORE_FLASH_BASE = 0x08000000;

const FlashWindow TRANSMITTER_FLASH_WINDOW{
    START_ADDRESS,
    START_ADDRESS + MAX_FIRMWARE_SIZE - 1,
    CORE_FLASH_BASE + START_ADDRESS,
    transmitter_address,
    QT_TRANSLATE_NOOP("FlashWindow", "области прошивки пульта"),
    transmitter_address(START_ADDRESS) + ".." + transmitter_address(START_ADDRESS + MAX_FIRMWARE_SIZE - 1),
    transmitter_address(CORE_FLASH_BASE + START_ADDRESS) + ".."
        + transmitter_address(CORE_FLASH_BASE + START_ADDRESS + MAX_FIRMWARE_SIZE - 1),
};

}  // namespace

CheckedFirmware read_transmitter_firmware(const QString& path)
{
    FirmwareFileRead read = read_firmware_file(path, TRANSMITTER_FLASH_WINDOW, MAX_FIRMWARE_SIZE);
    if (read.error)
        return {{}, Refusal{BoxKind::error, user_text("TransmitterFirmware", "Ошибка"),
                            filled(user_text("TransmitterFirmware", "Не удалось прочитать файл:\n%1"), {*read.error})}};
    if (read.refusal)
        return {{}, unfit_file(path, *read.refusal)};
    // The size of a HEX or ELF file's image is not the file's own.
    const std::size_t length = read.image.size();
    if (length < MIN_FIRMWARE_SIZE)
        return {{}, Refusal{BoxKind::error, user_text("TransmitterFirmware", "Ошибка"),
                            filled(read.format == FirmwareFormat::raw
                                       ? user_text("TransmitterFirmware", "Размер файла слишком мал (%1 байт). Минимум 36 КБ.")
                                       : user_text("TransmitterFirmware", "Размер образа слишком мал (%1 байт). Минимум 36 КБ."),
                                   {std::to_string(length)})}};
    if (length > MAX_FIRMWARE_SIZE)
        return {{}, Refusal{BoxKind::error, user_text("TransmitterFirmware", "Ошибка"),
                            filled(user_text("TransmitterFirmware",
                                             "Размер файла слишком велик (%1 байт). Максимум 58 КБ — ограничение bootloader пульта."),
                                   {std::to_string(read.file_size)})}};
    return {std::move(read.image), std::nullopt, read.format, read.file_size, std::move(read.file_sha256)};
}

std::string transmitter_header_lines(const CheckedFirmware& firmware, const QString& path, const QString& port)
{
    const std::string format = firmware_format_name(firmware.format);
    const std::size_t length = firmware.image.size();
    return filled(user_text("TransmitterFirmware", "Файл: %1\nРазмер: %2 байт (%3 КБ)\nПорт: %4\n"),
                  {path.toStdString() + (format.empty() ? "" : " (" + format + ")"), std::to_string(length),
                   c_fixed(static_cast<double>(length) / 1024.0, 2), port.toStdString()});
}
