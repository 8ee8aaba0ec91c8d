#pragma once

#include "firmware_formats.h"
#include <QCoreApplication>

#include <QString>
#include <QStringList>

#include <vector>

// Discovery of firmware files for the file card: which ".bin" files lie in
// the search folders, how the drop-down labels them, which one is chosen and
// the information line of the chosen file. Intel HEX, S-record and ELF files are
// chosen by browsing or dropping only; they are never listed. Builds no widget; the window binds
// the values of `FirmwareFileCard` to its widgets.

// Translated in the context "FirmwareFileCard" as they are shown.
inline constexpr const char* NO_FIRMWARE_FILES = QT_TRANSLATE_NOOP("FirmwareFileCard", "— .bin не найдены —");
inline constexpr const char* NO_FILE_CHOSEN = QT_TRANSLATE_NOOP("FirmwareFileCard", "Файл не выбран");

// A found file: `path` is `folder`, the separator and `name`, in normal form.
struct FirmwareEntry {
    QString path;
    QString name;
    QString folder;
};

// The file information line; `is_problem` selects the error text colour
// instead of the dim one.
struct FileInfoLine {
    QString text;
    bool is_problem = false;
    FirmwareFormat format = FirmwareFormat::raw;  // of the file described

    bool operator==(const FileInfoLine&) const = default;
};

// The platform's normal form of a path text: one kind of separator (the
// backslash on Windows), no doubled separators, no "." components.
QString normal_path_form(const QString& path);

// The folders to search, in order: the chosen file's folder (only when the
// trimmed `firmware_path` names an existing regular file), the working folder
// and the base directory. Texts in normal form.
QStringList firmware_search_folders(const QString& firmware_path, const QString& working_folder,
                                    const QString& base_dir);

// Every entry named "*.bin" directly in the folders (any kind of entry), each
// file once (first find wins), sorted by lower-cased name, then lower-cased
// folder text, by code point. Missing or unlistable folders add nothing.
std::vector<FirmwareEntry> find_firmware_files(const QStringList& folders);

// One drop-down label per entry: the name, plus " — " and the folder when the
// name occurs more than once regardless of letter case.
QStringList firmware_labels(const std::vector<FirmwareEntry>& entries);

// Index of the entry modified last; missing or unreadable times count as 0,
// ties go to the earliest entry. -1 when there is no entry.
int newest_firmware_file(const std::vector<FirmwareEntry>& entries);

// Size, CRC-32 and image check of the file at `path`, read in bounded memory:
// of a raw file as it is; of an Intel HEX, S-record or ELF file, of the image it gives
// in the application area, with the format named, or why it gives none.
FileInfoLine firmware_file_info(const QString& path);

// The file card state with its four operations.
struct FirmwareFileCard {
    QString firmware_path;
    std::vector<FirmwareEntry> fw_files;
    QStringList choices;  // one label per entry, or the placeholder alone
    int position = -1;    // selected choice; -1 for none, as QComboBox has it
    FileInfoLine file_info{QCoreApplication::translate("FirmwareFileCard", NO_FILE_CHOSEN), false};

    // The text the drop-down shows.
    QString firmware_choice() const;

    // Searches the folders again, relabels, and chooses a file: the chosen
    // one when it is listed, or when it is an Intel HEX, S-record or ELF file (by its
    // content or its name), else the newest listed one.
    void refresh(const QString& working_folder, const QString& base_dir);
    // Makes `path` the chosen file and describes it.
    void set_firmware_path(const QString& path);
    // A pick from the drop-down at `picked_position`; the placeholder or no
    // position changes nothing.
    void pick(int picked_position);
    // The result of the file dialog; empty when it was cancelled.
    void take_browsed(const QString& dialog_result, const QString& working_folder,
                      const QString& base_dir);
};
