#include "firmware_read.h"
#include "user_text.h"

#include "system_reason.h"
#include "unicode_text.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#ifdef Q_OS_UNIX
namespace {

// What an entry of `mode` is when it is not a regular file; a folder is
// refused as reading it fails.
std::optional<std::string> not_a_regular_file(mode_t mode)
{
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISDIR(mode))
        return system_reason(EISDIR);
    if (S_ISFIFO(mode))
        return user_text("FirmwareRead", "это именованный канал (FIFO), а не обычный файл");
    if (S_ISSOCK(mode))
        return user_text("FirmwareRead", "это сокет, а не обычный файл");
    if (S_ISCHR(mode))
        return user_text("FirmwareRead", "это символьное устройство, а не обычный файл");
    if (S_ISBLK(mode))
        return user_text("FirmwareRead", "это блочное устройство, а не обычный файл");
    return user_text("FirmwareRead", "это особый файл, а не обычный файл");
}

}  // namespace

std::optional<std::string> special_file_kind(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    return not_a_regular_file(info.st_mode);
}

// Qt words some failures in texts of its own (a folder, a missing or a
// forbidden file), so the file is opened here and the text comes from the
// system, as it does on Windows. Only a regular file is opened: opening a
// FIFO waits for a writer, and opening a device may act on it.
std::optional<std::string> open_for_reading(QFile& file)
{
    const QByteArray name = QFile::encodeName(file.fileName());
    struct stat info {};
    if (::stat(name.constData(), &info) == 0)
        if (std::optional<std::string> refusal = not_a_regular_file(info.st_mode))
            return refusal;
    // Should a FIFO take the file's place meanwhile, opening it does not wait.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return system_reason(errno);
    std::optional<std::string> refusal =
        ::fstat(fd, &info) != 0 ? system_reason(errno) : not_a_regular_file(info.st_mode);
    if (!refusal && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = system_reason(errno);
    if (!refusal && !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        refusal = file.errorString().toStdString();
    if (refusal)
        ::close(fd);
    return refusal;
}
#else
std::optional<std::string> special_file_kind(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile() || info.isDir())
        return std::nullopt;
    return user_text("FirmwareRead", "это особый файл, а не обычный файл");
}

std::optional<std::string> open_for_reading(QFile& file)
{
    if (std::optional<std::string> refusal = special_file_kind(file.fileName()))
        return refusal;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return file.errorString().toStdString();
    return std::nullopt;
}
#endif

namespace {

// Why a content that is no record format is text, not firmware: no device
// is ever written with text, whatever its encoding.
std::optional<std::string> text_refusal(std::span<const std::uint8_t> content)
{
    // Plain text first: asking for the Unicode form would read it once more.
    if (looks_like_text(content))
        return user_text("FirmwareRead", "похоже на текст, а не на прошивку: в файле только печатные знаки и переводы "
                                         "строк. Файл Intel HEX или S-record должен начинаться с целой записи своего "
                                         "формата.");
    const std::optional<UnicodeText> text = unicode_text(content);
    if (!text)
        return std::nullopt;
    const std::span<const std::uint8_t> decoded(reinterpret_cast<const std::uint8_t*>(text->utf8.data()),
                                                text->utf8.size());
    const FirmwareFormat inside = detect_firmware_format(decoded);
    if (inside != FirmwareFormat::raw && inside != FirmwareFormat::elf)
        return filled(user_text("FirmwareRead", "файл %1 сохранён в кодировке %2: сохраните его как обычный текст "
                                                "(ASCII или UTF-8)."),
                      {firmware_format_name(inside), text->encoding});
    return filled(user_text("FirmwareRead", "это текст в кодировке %1, а не прошивка."), {text->encoding});
}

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
    // Enough of a file to find its first record behind a byte-order mark and
    // blank lines.
    const std::size_t head_limit = std::max<std::size_t>(raw_limit, 64 * 1024);
    bool whole = read_up_to(file, read.image, head_limit);
    if (whole)
        read.format = detect_firmware_format(read.image);
    if (whole && read.format != FirmwareFormat::raw && read.image.size() == head_limit)
        whole = read_up_to(file, read.image, MAX_ADDRESSED_FILE_SIZE + 1);
    if (!whole) {
        read.error = file.errorString().toStdString();
        read.image.clear();
        read.format = FirmwareFormat::raw;
        return read;
    }
    read.file_size = std::max<std::uint64_t>(static_cast<std::uint64_t>(file.size()), read.image.size());
    read.file_sha256 = QCryptographicHash::hash(QByteArrayView(read.image.data(), static_cast<qsizetype>(read.image.size())),
                                                QCryptographicHash::Sha256)
                           .toHex()
                           .toStdString();

    if (read.format == FirmwareFormat::raw) {
        // Judged by all that was read, which may be more than is kept.
        read.refusal = text_refusal(read.image);
        read.image.resize(read.refusal ? 0 : std::min(read.image.size(), raw_limit));
        return read;
    }
    if (read.image.size() > MAX_ADDRESSED_FILE_SIZE) {
        read.image.clear();
        read.refusal = filled(user_text("FirmwareRead", "%1: файл длиннее %2 МБ, такой прошивки не бывает."),
                              {firmware_format_name(read.format), std::to_string(MAX_ADDRESSED_FILE_SIZE >> 20)});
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
    const std::string choose = user_text("FirmwareRead", "Выберите файл прошивки (.bin).");
    const std::optional<std::string> kind = path.isEmpty() ? std::nullopt : special_file_kind(path);
    return Refusal{BoxKind::warning, user_text("FirmwareRead", "Файл не выбран"),
                   kind ? filled(user_text("FirmwareRead", "«%1» — %2.\n%3"), {path.toStdString(), *kind, choose}) : choose};
}

Refusal unfit_file(const QString& path, const std::string& why)
{
    return Refusal{BoxKind::error, user_text("FirmwareRead", "Файл не подходит"), path.toStdString() + ": " + why};
}
