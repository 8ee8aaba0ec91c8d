#include "flash_request.h"

#include "c_format.h"
#include "firmware_image.h"

#include <QFileInfo>

namespace {

std::string join_lines(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "\n") + line;
    return joined;
}

}  // namespace

CheckedFirmware read_board_firmware(const QString& path)
{
    FirmwareFileRead read = read_firmware_file(path, BOARD_FLASH_WINDOW, MAX_FIRMWARE_SIZE);
    if (read.error)
        return {{}, Refusal{BoxKind::error, "Ошибка", "Не удалось прочитать файл:\n" + *read.error}};
    if (read.refusal)
        return {{}, unfit_file(path, *read.refusal)};

    if (read.image.size() > MAX_FIRMWARE_SIZE)
        return {{},
                Refusal{BoxKind::error, "Ошибка",
                        "Размер файла слишком велик (" + std::to_string(read.file_size) + " байт). Максимум "
                            + std::to_string(MAX_FIRMWARE_SIZE / 1024) + " КБ."}};

    const std::vector<std::string> issues = inspect_firmware_image(read.image);
    if (!issues.empty())
        return {{},
                Refusal{BoxKind::error, "Файл не подходит",
                        "Похоже, выбранная прошивка не собрана для этого бутлоадера.\n\n" + join_lines(issues)
                            + "\n\nОбычно нужно собирать приложение под адрес 0x08006000 (и переносить таблицу "
                              "векторов)."}};
    return {std::move(read.image), std::nullopt, read.format};
}

std::string board_header_lines(const CheckedFirmware& firmware, const QString& path, const std::string& board,
                               bool verbose)
{
    const std::vector<std::uint8_t>& image = firmware.image;
    const double kilobytes = static_cast<double>(image.size()) / 1024.0;
    const std::string format = firmware_format_name(firmware.format);
    if (verbose)
        return "Файл: " + path.toStdString() + (format.empty() ? "" : " (" + format + ")") + "\nРазмер: "
            + std::to_string(image.size()) + " байт (" + c_fixed(kilobytes, 2) + " КБ)\nCRC: "
            + hex_upper(crc32(CRC32_INIT, image), 8) + "\nУстройство: " + board + "\n";
    return "Прошивка: " + QFileInfo(path).fileName().toStdString() + " (" + (format.empty() ? "" : format + ", ")
        + c_fixed(kilobytes, 1) + " КБ)\nПлата: " + board + "\n";
}

std::optional<Refusal> refuse_board_not_in_bootloader(const DeviceRecord& board)
{
    if (is_bootloader_product(board.product_string))
        return std::nullopt;
    const std::string what = board.product_string.empty()
        ? "Плата не сообщает своего названия, поэтому не видно, что она в режиме обновления"
        : "Плата «" + board.product_string + "» работает в обычном режиме, а не в режиме обновления";
    return Refusal{BoxKind::warning, "Плата не в режиме обновления",
                   what + ": прошивка в неё не записывается.\nЗапустите автопилот в режиме обновления (удерживайте "
                          "кнопку при включении) и начните запись снова."};
}

QString board_choice_text(const DeviceRecord& device, bool show_device_id)
{
    QString text = QString::fromStdString(device.label);
    if (show_device_id && !device.serial_number.empty())
        text += QStringLiteral(" (") + QString::fromStdString(device.serial_number) + QStringLiteral(")");
    if (!is_bootloader_product(device.product_string))
        text += QStringLiteral(" — не в режиме обновления");
    return text;
}
