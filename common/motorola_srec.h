#pragma once

// Motorola S-record firmware files: S0 (header, ignored), S1, S2 and S3
// (data at 16-, 24- and 32-bit addresses), S5 and S6 (the count of data
// records so far, checked), S7, S8 and S9 (end, with a start address that
// is ignored).

#include "flash_window.h"

#include <cstdint>
#include <span>

// Whether `line` (trailing blanks removed) is one whole S-record: 'S', the
// type digit, pairs of hexadecimal digits, the byte count matching and the
// checksum right.
bool is_motorola_srecord(std::span<const std::uint8_t> line);

// The image the records give in `window`, or a refusal naming the line, the
// same as for Intel HEX: a damaged record, a wrong byte count or checksum, a
// record type without meaning (S4), a record shorter than its address, data
// in a count or end record, a count that differs from the data records, a
// missing end record or anything but blanks and 0x1A after it, two different
// values for one address, or a byte outside the window. A file may end with
// its count record instead of an end record, as srec_cat writes a file
// without a start address. Safe on any bytes;
// the work grows with the content's length only.
PlacedImage read_motorola_srec(std::span<const std::uint8_t> content, const FlashWindow& window);
