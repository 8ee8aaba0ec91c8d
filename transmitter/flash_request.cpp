#include "flash_request.h"

#include "c_format.h"

CheckedFirmware read_transmitter_firmware(const QString& path)
{
    FirmwareFileRead read = read_firmware_file(path, MAX_FIRMWARE_SIZE);
    if (read.error)
        return {{}, Refusal{BoxKind::error, "Ошибка", "Не удалось прочитать файл:\n" + *read.error}};
    const std::size_t length = read.image.size();
    if (length < MIN_FIRMWARE_SIZE)
        return {{},
                Refusal{BoxKind::error, "Ошибка",
                        "Размер файла слишком мал (" + std::to_string(length) + " байт). Минимум 36 КБ."}};
    if (length > MAX_FIRMWARE_SIZE)
        return {{},
                Refusal{BoxKind::error, "Ошибка",
                        "Размер файла слишком велик (" + std::to_string(read.file_size)
                            + " байт). Максимум 58 КБ — ограничение bootloader пульта."}};
    return {std::move(read.image), std::nullopt};
}

std::string transmitter_header_lines(const QString& path, std::size_t length, const QString& port)
{
    return "Файл: " + path.toStdString() + "\nРазмер: " + std::to_string(length) + " байт ("
        + c_fixed(static_cast<double>(length) / 1024.0, 2) + " КБ)\nПорт: " + port.toStdString() + "\n";
}
