#pragma once

// What the text formats of firmware (Intel HEX, Motorola S-records) share:
// one record a line in pairs of hexadecimal digits, blank lines anywhere, an
// optional UTF-8 byte-order mark, and an end record after which only blanks
// and the end-of-file character 0x1A (Ctrl+Z) that older tools and editors
// append may follow.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

int hex_digit(std::uint8_t c);

// Decodes the pairs of hexadecimal digits of `digits` into `into`, keeping
// the first into.size() bytes. Gives the number of pairs, or nothing when the
// digits are odd in number or one is no hexadecimal digit.
std::optional<std::size_t> decode_hex_pairs(std::span<const std::uint8_t> digits, std::span<std::uint8_t> into);

// The first line of `content` that `is_record` takes, trailing blanks
// removed, after a byte-order mark: the first line that is not blank, or a
// later one when only lines of other text (a comment, a header) come before
// it, so that such a file is its record format's to refuse, by line number.
// Empty when no line is taken, or a line that is no text comes first.
std::span<const std::uint8_t> first_record(std::span<const std::uint8_t> content,
                                           const std::function<bool(std::span<const std::uint8_t>)>& is_record);

// One record format's reading of its lines.
class RecordReader {
public:
    // Takes a record: a line that is not blank, trailing blanks removed.
    // Returns the refusal's text, without the line's name.
    virtual std::optional<std::string> take_record(std::span<const std::uint8_t> line) = 0;
    // Whether the end record was taken: no record may follow.
    virtual bool ended() const = 0;
    // Whether the file may end here.
    virtual bool complete() const = 0;

protected:
    ~RecordReader() = default;
};

// Hands the records of `content` to `reader` up to its end record. Returns
// the refusal, "`format`, строка N: …", when the reader refuses a record,
// anything but blanks and 0x1A follows the end record (`end_record` names
// it), or the file ends where it may not (`cut_short` says why). Line
// numbers count from 1; CR, LF and CR LF each end a line.
std::optional<std::string> read_record_lines(std::span<const std::uint8_t> content, const std::string& format,
                                             const std::string& end_record, const std::string& cut_short,
                                             RecordReader& reader);
