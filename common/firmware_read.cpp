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

namespace {

// Reads on to the end of `file` or until `into` holds `limit` bytes, the
// buffer growing with what has been read. Returns false on a read failure.
bool read_up_to(QFile& file, std::vector<std::uint8_t>& into, std::size_t limit)
{
    constexpr std::size_t FIRST_PIECE = 64 * 1024;
    std::size_t count = into.size();
    while (count < limit) {
        into.resize(count + std::min(limit - count, std::max(count, FIRST_PIECE)));
        const qint64 got =
            file.read(reinterpret_cast<char*>(into.data() + count), static_cast<qint64>(into.size() - count));
        if (got < 0 || file.error() != QFileDevice::NoError)
            return false;
        if (got == 0)
            break;
        count += static_cast<std::size_t>(got);
    }
    into.resize(count);
    return true;
}

// Whether a content starting so may be Intel HEX (':') or ELF (0x7F) and
// has to be read further than a raw image would be.
bool may_carry_addresses(const std::vector<std::uint8_t>& head)
{
    return !head.empty() && (head[0] == ':' || head[0] == 0x7F);
}

}  // namespace

FirmwareFileRead read_firmware_file(const QString& path, const FlashWindow& window, std::size_t max_raw_size)
{
    FirmwareFileRead read;
    QFile file(path);
    if (std::optional<std::string> failure = open_for_reading(file)) {
        read.error = std::move(failure);
        return read;
    }
    const std::size_t raw_limit = max_raw_size + 1;
    bool whole = read_up_to(file, read.image, raw_limit);
    if (whole && may_carry_addresses(read.image) && read.image.size() == raw_limit)
        whole = read_up_to(file, read.image, MAX_ADDRESSED_FILE_SIZE + 1);
    if (!whole) {
        read.error = file.errorString().toStdString();
        read.image.clear();
        return read;
    }
    read.file_size = std::max<std::uint64_t>(static_cast<std::uint64_t>(file.size()), read.image.size());

    if (read.image.size() <= MAX_ADDRESSED_FILE_SIZE)
        read.format = detect_firmware_format(read.image);
    if (read.format == FirmwareFormat::raw) {
        read.image.resize(std::min(read.image.size(), raw_limit));
        return read;
    }
    PlacedImage placed = place_firmware(read.format, read.image, window);
    read.image = std::move(placed.image);
    read.refusal = std::move(placed.refusal);
    return read;
}

std::optional<Refusal> refuse_unchosen_file(const QString& path)
{
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return std::nullopt;
    return Refusal{BoxKind::warning, "Файл не выбран", "Выберите файл прошивки (.bin)."};
}
