#pragma once

// Intel HEX firmware files: records 00 (data), 01 (end of file), 02 and 04
// (extended segment and linear address); 03 and 05 (start address) are
// checked and ignored.

#include "flash_window.h"

#include <cstdint>
#include <span>

// Whether `line` (trailing blanks removed) is one whole Intel HEX record: ':',
// pairs of hexadecimal digits, the byte count matching and the checksum right.
bool is_intel_hex_record(std::span<const std::uint8_t> line);

// The image the records give in `window`, or a refusal naming the line:
// a damaged record, a wrong byte count or checksum, an unknown record type,
// a missing end record or anything but blanks and 0x1A after it, two
// different values for one address, or a byte outside the window. A
// byte-order mark, CR LF, lower-case digits and blank lines are accepted.
// Safe on any bytes; the work grows with the content's length only.
PlacedImage read_intel_hex(std::span<const std::uint8_t> content, const FlashWindow& window);
