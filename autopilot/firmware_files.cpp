/*
 * Finds raw ".bin" images in a few folders, orders and labels them, and holds the state of a file
 * card around them. A refresh runs the whole chain: search folders give entries, entries give
 * labels, then one file is chosen and described. Describing starts with read_firmware_file, which
 * settles errors, refusals and the format; a raw file is then streamed in pieces for its size, CRC
 * and first bytes. Entries and labels share their indexes, and the selected position counts in
 * both, so refresh rebuilds them together.
 */
#include "firmware_files.h"
#include <QCoreApplication>

#include "file_summary.h"
#include "firmware_read.h"
#include "firmware_image.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>

namespace {

// File names compare as the host compares them.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity HOST_NAME_CASE = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity HOST_NAME_CASE = Qt::CaseSensitive;
#endif

// The chosen file is read in pieces of this size, so that any file, however
// large, is described in bounded memory.
constexpr qint64 READ_CHUNK_SIZE = 64 * 1024;

// Only the vector table's first two words are inspected.
constexpr std::size_t INSPECTED_BYTES = 8;

// Names of the files with addresses that the file dialog offers besides ".bin".
bool has_addressed_file_name(const QString& path)
{
    // A file whose content is not recognised still counts as addressed by its suffix, which
    // refresh relies on to keep such a choice.
    static const QStringList SUFFIXES{".hex", ".srec", ".s19", ".s28", ".s37", ".mot", ".elf"};
    return std::any_of(SUFFIXES.begin(), SUFFIXES.end(),
                       [&](const QString& suffix) { return path.endsWith(suffix, HOST_NAME_CASE); });
}

// Identifies a file by its resolved location, so that one file reached through two folders or
// through a symbolic link has one key. canonicalFilePath gives an empty text when nothing exists
// at the end of the path, as with a dangling link, and then the path text itself serves as the
// key.
QString dedup_key(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return (resolved.isEmpty() ? path : normal_path_form(resolved)).toLower();
}

// Lower-cased text as code points, so that ordering follows Unicode code
// points rather than UTF-16 code units.
std::u32string sort_key(const QString& text)
{
    return text.toLower().toStdU32String();
}

// Computes both keys once per entry instead of in each comparison, then moves the entries back
// into the same vector, whose size does not change.
void sort_by_name_then_folder(std::vector<FirmwareEntry>& entries)
{
    struct Keyed {
        std::u32string name;
        std::u32string folder;
        FirmwareEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    // Braced initialisers are evaluated left to right, so both keys are made before the entry is
    // moved from.
    for (FirmwareEntry& entry : entries)
        keyed.push_back({sort_key(entry.name), sort_key(entry.folder), std::move(entry)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // The folder decides only between equal names; the stable sort leaves full ties in the
        // order they were found.
        return std::tie(a.name, a.folder) < std::tie(b.name, b.folder);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        entries[i] = std::move(keyed[i].entry);
}

// Gives milliseconds since the epoch. A file that vanished after the listing has an invalid time
// and yields 0 instead of failing the search for the newest one.
qint64 modification_time(const QString& path)
{
    const QDateTime time = QFileInfo(path).lastModified();
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// Leaves the format at its default, raw, since nothing was learnt about the content.
FileInfoLine unreadable(const QString& error_text)
{
    return {QCoreApplication::translate("FirmwareFileCard", "Не удалось прочитать файл: %1").arg(error_text), true};
}

// The line for an image of `size` bytes with `crc`, whose first bytes are
// `head`, taken out of a file of `format`.
FileInfoLine described(std::uint64_t size, std::uint32_t crc, std::span<const std::uint8_t> head,
                       FirmwareFormat format)
{
    // One issue of any kind sets the mark; the issue texts themselves are not shown on this line.
    // Fewer than eight bytes of head also count as an issue, so a tiny file is marked too.
    const bool incompatible = !inspect_firmware_image(head).empty();
    QString text = QString::fromStdString(file_summary(size, crc, format));
    if (incompatible)
        text += QCoreApplication::translate("FirmwareFileCard", "   (возможна несовместимость)");
    return {text, incompatible, format};
}

}  // namespace

// Works on the text alone, without touching the disk: "/a//b/./c.bin" becomes "/a/b/c.bin". Paths
// are compared as plain text in refresh, so both sides must have passed through here.
QString normal_path_form(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

// The same folder may come out more than once, for instance when the chosen file lies in the
// working folder. That is harmless because find_firmware_files drops repeated files, and the order
// decides which folder text an entry keeps.
QStringList firmware_search_folders(const QString& firmware_path, const QString& working_folder,
                                    const QString& base_dir)
{
    QStringList folders;
    const QFileInfo chosen(firmware_path.trimmed());
    if (!firmware_path.trimmed().isEmpty() && chosen.isFile())
        folders.append(normal_path_form(chosen.absolutePath()));
    folders.append(normal_path_form(working_folder));
    folders.append(normal_path_form(base_dir));
    return folders;
}

std::vector<FirmwareEntry> find_firmware_files(const QStringList& folders)
{
    std::vector<FirmwareEntry> entries;
    QSet<QString> seen_keys;
    for (const QString& folder : folders) {
        // Listing stops quietly at a missing folder or at the first error.
        QDirIterator listing(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (listing.hasNext()) {
            // The iterator starts before the first entry, so it has to step before fileName has
            // anything to describe.
            listing.next();
            const QString name = listing.fileName();
            if (!name.endsWith(QStringLiteral(".bin"), HOST_NAME_CASE))
                continue;
            FirmwareEntry entry{normal_path_form(folder + u'/' + name), name, folder};
            // The key is taken from the full path, not the name, so equal names in different
            // folders both stay in the list.
            const QString key = dedup_key(entry.path);
            if (seen_keys.contains(key))
                continue;
            seen_keys.insert(key);
            entries.push_back(std::move(entry));
        }
    }
    sort_by_name_then_folder(entries);
    return entries;
}

// Counts all names first, since an entry cannot know about a later namesake. With "a.bin" in two
// folders the count is 2 and both labels get their folder, while a single "b.bin" stays bare.
QStringList firmware_labels(const std::vector<FirmwareEntry>& entries)
{
    QHash<QString, int> name_count;
    for (const FirmwareEntry& entry : entries)
        ++name_count[entry.name.toLower()];

    QStringList labels;
    for (const FirmwareEntry& entry : entries)
        labels.append(name_count.value(entry.name.toLower()) > 1
                          ? entry.name + QStringLiteral(" — ") + entry.folder
                          : entry.name);
    return labels;
}

int newest_firmware_file(const std::vector<FirmwareEntry>& entries)
{
    int newest = -1;
    qint64 newest_time = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const qint64 time = modification_time(entries[i].path);
        // The first entry is taken whatever its time, even 0, and later ones must be strictly
        // newer. Times 0, 500, 500 therefore give index 1.
        if (newest < 0 || time > newest_time) {
            newest = static_cast<int>(i);
            newest_time = time;
        }
    }
    return newest;
}

FileInfoLine firmware_file_info(const QString& path)
{
    // Only the first byte of a raw file is read here: a raw file is
    // described below as it is, whatever its size.
    FirmwareFileRead read = read_firmware_file(path, BOARD_FLASH_WINDOW, 0);
    if (read.error)
        return unreadable(QString::fromStdString(*read.error));
    // A refused file keeps its detected format, which refresh uses to recognise an addressed file
    // even when it gives no image.
    if (read.refusal)
        return {QString::fromStdString(*read.refusal), true, read.format};
    // The image of an addressed format is already complete in memory, so size and CRC are those of
    // the image, not of the file on disk.
    if (read.format != FirmwareFormat::raw)
        return described(read.image.size(), crc32(CRC32_INIT, read.image), read.image, read.format);

    QFile file(path);
    if (std::optional<std::string> failure = open_for_reading(file))
        return unreadable(QString::fromStdString(*failure));

    std::vector<std::uint8_t> chunk(READ_CHUNK_SIZE);
    std::array<std::uint8_t, INSPECTED_BYTES> head{};
    std::size_t head_size = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = CRC32_INIT;
    for (;;) {
        const qint64 count = file.read(reinterpret_cast<char*>(chunk.data()), READ_CHUNK_SIZE);
        // A negative count is a read error and zero is the end of the file; a partial result is
        // never described.
        if (count < 0)
            return unreadable(file.errorString());
        if (count == 0)
            break;
        const std::span<const std::uint8_t> piece(chunk.data(), static_cast<std::size_t>(count));
        // Fills the head across pieces of any length. If the first read gave 5 bytes, the second
        // adds min(8 - 5, its size), at most 3, and later ones add 0.
        const std::size_t head_part = std::min(head.size() - head_size, piece.size());
        std::copy_n(piece.begin(), head_part, head.begin() + head_size);
        head_size += head_part;
        // The running CRC seeds the next piece, so the division into pieces does not affect the
        // result.
        crc = crc32(crc, piece);
        size += piece.size();
    }
    // Passes only the bytes really read, so a 3-byte file is judged as 3 bytes and not as 8 padded
    // with zeros.
    return described(size, crc, std::span(head.data(), head_size), FirmwareFormat::raw);
}

// QStringList::value gives an empty text for a position outside the list, so -1 shows a blank
// drop-down.
QString FirmwareFileCard::firmware_choice() const
{
    return choices.value(position);
}

void FirmwareFileCard::refresh(const QString& working_folder, const QString& base_dir)
{
    // The search depends on the current firmware_path, whose folder comes first, so the path must
    // be set before this call.
    fw_files = find_firmware_files(firmware_search_folders(firmware_path, working_folder, base_dir));
    choices = fw_files.empty() ? QStringList{QCoreApplication::translate("FirmwareFileCard", NO_FIRMWARE_FILES)}
                               : firmware_labels(fw_files);

    const QString chosen = firmware_path.trimmed();
    if (!chosen.isEmpty()) {
        const QString wanted = normal_path_form(chosen);
        const auto match = std::find_if(fw_files.begin(), fw_files.end(),
                                        [&](const FirmwareEntry& entry) { return entry.path == wanted; });
        if (match != fw_files.end()) {
            position = static_cast<int>(match - fw_files.begin());
            set_firmware_path(match->path);
            return;
        }
        // Replacing an unlisted HEX or ELF choice by a listed raw image would
        // change the file to write behind the user's back.
        if (QFileInfo(chosen).isFile()) {
            // Reads the file anew, because the format tested next must belong to its present
            // content and not to an earlier description.
            set_firmware_path(chosen);
            // The name matters when the content does not tell: an unreadable ".hex" is reported
            // with the default raw format and would otherwise be replaced by a listed file.
            if (file_info.format != FirmwareFormat::raw || has_addressed_file_name(chosen)) {
                position = -1;
                return;
            }
        }
    }
    // Reached with no choice, with a choice that no longer exists, or with an unlisted file taken
    // as raw. If nothing is listed either, a non-empty chosen path stays as it is, and only an
    // empty one gets the "no file" text.
    position = newest_firmware_file(fw_files);
    if (position >= 0)
        set_firmware_path(fw_files[position].path);
    else if (chosen.isEmpty())
        file_info = {QCoreApplication::translate("FirmwareFileCard", NO_FILE_CHOSEN), false};
}

// The one place where the path changes, so that the information line follows it. It reads a raw
// file to its end before returning.
void FirmwareFileCard::set_firmware_path(const QString& path)
{
    firmware_path = normal_path_form(path);
    file_info = firmware_file_info(firmware_path);
}

void FirmwareFileCard::pick(int picked_position)
{
    // Checked against the entries and not the labels: with the placeholder shown there is one
    // label but no entry, so position 0 is turned away.
    if (picked_position < 0 || picked_position >= static_cast<int>(fw_files.size()))
        return;
    position = picked_position;
    set_firmware_path(fw_files[picked_position].path);
}

void FirmwareFileCard::take_browsed(const QString& dialog_result, const QString& working_folder,
                                    const QString& base_dir)
{
    if (dialog_result.isEmpty())
        return;
    // Set before the refresh, so that the picked file's folder is searched and a picked ".bin" can
    // be found in the new list.
    set_firmware_path(dialog_result);
    refresh(working_folder, base_dir);
}
