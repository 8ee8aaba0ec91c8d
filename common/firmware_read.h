#pragma once

#include "box_kind.h"
#include "firmware_formats.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QFile;

// A file with addresses (Intel HEX, S-records, ELF) is read whole up to this
// length, which holds any such file for a flash of a few hundred kilobytes,
// debugging information included; a longer one is refused.
inline constexpr std::size_t MAX_ADDRESSED_FILE_SIZE = 64u << 20;

// What the flash handlers and the file information read of the chosen file.
struct FirmwareFileRead {
    FirmwareFormat format = FirmwareFormat::raw;
    // A raw image: the file's content, cut after `max_raw_size` + 1 bytes:
    // one byte past the limit is enough to refuse the file, so a file of any
    // size is refused without being held in memory. Intel HEX, S-records or
    // ELF: the image the file gives in the device's flash window.
    std::vector<std::uint8_t> image;
    // The whole file's length, from the file system (never less than what
    // was read, should the file grow meanwhile).
    std::uint64_t file_size = 0;
    // The SHA-256 of the file's bytes as they were read, lower-case
    // hexadecimal: for a file that is not refused, what `sha256sum` gives.
    std::string file_sha256;
    // The system's text when the file could not be opened or read.
    std::optional<std::string> error;
    // Why an Intel HEX, S-record or ELF file gives no image for the window,
    // or why a file is text, not firmware.
    std::optional<std::string> refusal;
};

// Reads the chosen file through the one reader of every front end: Intel
// HEX, S-records and ELF by their content, placed in `window`; text in any
// Unicode form refused; anything else raw. Only a regular file is opened.
FirmwareFileRead read_firmware_file(const QString& path, const FlashWindow& window, std::size_t max_raw_size);

// Why a flash press writes nothing, as the user is told: a window shows it in
// a box of `kind`, a console program prints the text.
struct Refusal {
    BoxKind kind;
    std::string title;
    std::string text;
    bool operator==(const Refusal&) const = default;
};

// The image read from the chosen file after a program's checks, or why it
// is refused.
struct CheckedFirmware {
    std::vector<std::uint8_t> image;
    std::optional<Refusal> refusal;  // when set, `image` is not to be written
    FirmwareFormat format = FirmwareFormat::raw;  // of the file the image comes from
    std::uint64_t file_size = 0;   // the file's own, not the image's
    std::string file_sha256 = {};  // of the file as read, as in FirmwareFileRead
};

// The refusal both programs give when `path` (already trimmed) is empty or
// names no existing regular file; a FIFO, socket or device is named with
// what it is.
std::optional<Refusal> refuse_unchosen_file(const QString& path);

// The refusal of a file whose content gives nothing to write: `why`, behind
// the file's path.
Refusal unfit_file(const QString& path, const std::string& why);

// What `path` names when it exists but is neither a regular file nor a
// folder ("это именованный канал (FIFO), а не обычный файл"); nothing else.
std::optional<std::string> special_file_kind(const QString& path);

// Opens `file` (its name set) for unbuffered reading, when it is a regular
// file, without ever waiting. Returns the system's text for the failing call,
// or what the file is when it is no regular file, or nothing when it is open.
std::optional<std::string> open_for_reading(QFile& file);
