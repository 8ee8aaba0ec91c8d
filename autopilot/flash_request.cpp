/*
 * Settles what can be decided before writing to a board: the file is read and checked, the board
 * must show its bootloader, and the opening log lines and the board's list text are built.
 * Refusals are returned as values with a box kind, a title and a text, so the caller decides how
 * to show them. File checks run from reading to content, and the first that fails ends them.
 */
#include "flash_request.h"
#include "user_text.h"

#include <QCoreApplication>

#include "c_format.h"
#include "firmware_image.h"

#include <QFileInfo>

namespace {

// Puts line breaks only between lines, so the result ends without one and an empty list gives an
// empty text.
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
    // The limit lets a raw file come back one byte longer than the area, which is enough to
    // recognise it as too large without loading it whole.
    FirmwareFileRead read = read_firmware_file(path, BOARD_FLASH_WINDOW, MAX_FIRMWARE_SIZE);
    if (read.error)
        return {{}, Refusal{BoxKind::error, user_text("BoardFirmware", "Ошибка"),
                            filled(user_text("BoardFirmware", "Не удалось прочитать файл:\n%1"), {*read.error})}};
    if (read.refusal)
        return {{}, unfit_file(path, *read.refusal)};

    // The area spans 0x18000 bytes, that is 98304 bytes or 96 KB. The message quotes file_size,
    // since the image of an oversized raw file may be cut short.
    if (read.image.size() > MAX_FIRMWARE_SIZE)
        return {{}, Refusal{BoxKind::error, user_text("BoardFirmware", "Ошибка"),
                            filled(user_text("BoardFirmware", "Размер файла слишком велик (%1 байт). Максимум %2 КБ."),
                                   {std::to_string(read.file_size), std::to_string(MAX_FIRMWARE_SIZE / 1024)})}};

    // Unlike the information line of the file card, which only adds a mark, any issue here stops
    // the write, and all issues are listed in one message.
    const std::vector<std::string> issues = inspect_firmware_image(read.image);
    if (!issues.empty())
        return {{}, Refusal{BoxKind::error, user_text("BoardFirmware", "Файл не подходит"),
                            filled(user_text("BoardFirmware",
                                             "Похоже, выбранная прошивка не собрана для этого бутлоадера.\n\n%1\n\n"
                                             "Обычно нужно собирать приложение под адрес 0x08006000 (и переносить "
                                             "таблицу векторов)."),
                                   {join_lines(issues)})}};
    return {std::move(read.image), std::nullopt, read.format, read.file_size, std::move(read.file_sha256)};
}

// Both forms end with a line break, so log text can follow directly. An image of 50000 bytes shows
// as 48.83 KB in the verbose form and 48.8 KB in the short one; an empty format name adds neither
// parentheses nor a comma.
std::string board_header_lines(const CheckedFirmware& firmware, const QString& path, const std::string& board,
                               bool verbose)
{
    const std::vector<std::uint8_t>& image = firmware.image;
    const double kilobytes = static_cast<double>(image.size()) / 1024.0;
    const std::string format = firmware_format_name(firmware.format);
    if (verbose)
        return filled(user_text("BoardFirmware", "Файл: %1\nРазмер: %2 байт (%3 КБ)\nCRC: %4\nУстройство: %5\n"),
                      {path.toStdString() + (format.empty() ? "" : " (" + format + ")"), std::to_string(image.size()),
                       c_fixed(kilobytes, 2), hex_upper(crc32(CRC32_INIT, image), 8), board});
    return filled(user_text("BoardFirmware", "Прошивка: %1 (%2 КБ)\nПлата: %3\n"),
                  {QFileInfo(path).fileName().toStdString(), (format.empty() ? "" : format + ", ") + c_fixed(kilobytes, 1),
                   board});
}

// An absent value means the board may be written. A board without a product string is refused as
// well, with its own wording, because there is no name to quote.
std::optional<Refusal> refuse_board_not_in_bootloader(const DeviceRecord& board)
{
    if (is_bootloader_product(board.product_string))
        return std::nullopt;
    const std::string start_it = user_text("BoardFirmware", "Запустите автопилот в режиме обновления (удерживайте "
                                                            "кнопку при включении) и начните запись снова.");
    const std::string what =
        board.product_string.empty()
        ? user_text("BoardFirmware", "Плата не сообщает своего названия, поэтому не видно, что она в режиме обновления: "
                                     "прошивка в неё не записывается.")
        : filled(user_text("BoardFirmware", "Плата «%1» работает в обычном режиме, а не в режиме обновления: прошивка "
                                            "в неё не записывается."),
                 {board.product_string});
    return Refusal{BoxKind::warning, user_text("BoardFirmware", "Плата не в режиме обновления"), what + "\n" + start_it};
}

QString board_choice_text(const DeviceRecord& device, bool show_device_id)
{
    QString text = QString::fromStdString(device.label);
    if (show_device_id && !device.serial_number.empty())
        text += QStringLiteral(" (") + QString::fromStdString(device.serial_number) + QStringLiteral(")");
    // Uses the same test as refuse_board_not_in_bootloader, so a board marked in the list is one
    // that would be refused.
    if (!is_bootloader_product(device.product_string))
        text += QCoreApplication::translate("BoardFirmware", " — не в режиме обновления");
    return text;
}
