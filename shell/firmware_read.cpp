/*
 * Reads a firmware file into memory up to a size limit, and answers a path that names no regular
 * file with a warning.
 */
#include "firmware_read.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

FirmwareFileRead read_firmware_file(const QString& path, std::size_t max_size)
{
    FirmwareFileRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = file.errorString().toStdString();
        return read;
    }
    // Asks for one byte beyond the limit, so an oversized file shows itself without being read
    // whole: with max_size 1024, a 5000-byte file gives 1025 bytes in image and 5000 in file_size.
    read.image.resize(max_size + 1);
    const qint64 count = file.read(reinterpret_cast<char*>(read.image.data()), static_cast<qint64>(read.image.size()));
    if (count < 0 || file.error() != QFileDevice::NoError) {
        read.error = file.errorString().toStdString();
        read.image.clear();
        return read;
    }
    read.image.resize(static_cast<std::size_t>(count));
    // Taking the larger value keeps file_size from falling below the bytes actually read.
    read.file_size = std::max<std::uint64_t>(static_cast<std::uint64_t>(file.size()), read.image.size());
    return read;
}

std::optional<Refusal> refuse_unchosen_file(const QString& path)
{
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return std::nullopt;
    return Refusal{BoxKind::warning, "Файл не выбран", "Выберите файл прошивки (.bin)."};
}
