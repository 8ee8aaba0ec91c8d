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

// A file with addresses (Intel HEX, ELF) is read whole up to this length,
// which holds any such file for a flash of a few hundred kilobytes, debugging
// information included; a longer one is taken as a raw image, which both
// devices refuse by its size.
inline constexpr std::size_t MAX_ADDRESSED_FILE_SIZE = 64u << 20;

// What the flash handlers and the file information read of the chosen file.
struct FirmwareFileRead {
    FirmwareFormat format = FirmwareFormat::raw;
    // A raw image: the file's content, cut after `max_raw_size` + 1 bytes:
    // one byte past the limit is enough to refuse the file, so a file of any
    // size is refused without being held in memory. Intel HEX or ELF: the
    // image the file gives in the device's flash window.
    std::vector<std::uint8_t> image;
    // The whole file's length, from the file system (never less than what
    // was read, should the file grow meanwhile).
    std::uint64_t file_size = 0;
    // The system's text when the file could not be opened or read.
    std::optional<std::string> error;
    // Why an Intel HEX or ELF file gives no image for the window.
    std::optional<std::string> refusal;
};

// Reads the chosen file through the one reader of every front end: Intel
// HEX and ELF by their content, placed in `window`; anything else raw.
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
};

// The refusal both programs give when `path` (already trimmed) is empty or
// names no existing regular file.
std::optional<Refusal> refuse_unchosen_file(const QString& path);

// Opens `file` (its name set) for unbuffered reading. Returns the system's
// text for the failing call, or nothing when the file is open.
std::optional<std::string> open_for_reading(QFile& file);
