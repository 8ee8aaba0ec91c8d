#pragma once

#include "box_kind.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QFile;

// What the flash handlers read of the chosen file.
struct FirmwareFileRead {
    // The file's content, cut after `max_size` + 1 bytes: one byte past the
    // limit is enough to refuse the file, so a file of any size is refused
    // without being held in memory.
    std::vector<std::uint8_t> image;
    // The whole file's length, from the file system (never less than what
    // was read, should the file grow meanwhile).
    std::uint64_t file_size = 0;
    // The system's text when the file could not be opened or read.
    std::optional<std::string> error;
};

FirmwareFileRead read_firmware_file(const QString& path, std::size_t max_size);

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
};

// The refusal both programs give when `path` (already trimmed) is empty or
// names no existing regular file.
std::optional<Refusal> refuse_unchosen_file(const QString& path);

// Opens `file` (its name set) for unbuffered reading. Returns the system's
// text for the failing call, or nothing when the file is open.
std::optional<std::string> open_for_reading(QFile& file);
