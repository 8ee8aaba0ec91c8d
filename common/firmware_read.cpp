#include "firmware_read.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#ifdef Q_OS_UNIX
// Qt words some failures in texts of its own (a folder, a missing or a
// forbidden file), so the file is opened here and the text comes from the
// system, as it does on Windows.
std::optional<std::string> open_for_reading(QFile& file)
{
    const auto system_text = [](int code) { return QString::fromLocal8Bit(std::strerror(code)).toStdString(); };
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return system_text(errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return system_text(EISDIR);  // what reading the folder fails with
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString().toStdString();
    }
    return std::nullopt;
}
#else
std::optional<std::string> open_for_reading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return file.errorString().toStdString();
    return std::nullopt;
}
#endif

FirmwareFileRead read_firmware_file(const QString& path, std::size_t max_size)
{
    FirmwareFileRead read;
    QFile file(path);
    if (std::optional<std::string> failure = open_for_reading(file)) {
        read.error = std::move(failure);
        return read;
    }
    read.image.resize(max_size + 1);
    const qint64 count = file.read(reinterpret_cast<char*>(read.image.data()), static_cast<qint64>(read.image.size()));
    if (count < 0 || file.error() != QFileDevice::NoError) {
        read.error = file.errorString().toStdString();
        read.image.clear();
        return read;
    }
    read.image.resize(static_cast<std::size_t>(count));
    read.file_size = std::max<std::uint64_t>(static_cast<std::uint64_t>(file.size()), read.image.size());
    return read;
}

std::optional<Refusal> refuse_unchosen_file(const QString& path)
{
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return std::nullopt;
    return Refusal{BoxKind::warning, "Файл не выбран", "Выберите файл прошивки (.bin)."};
}
