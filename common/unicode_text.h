#pragma once

// Whether a file's content is text rather than firmware, in any Unicode
// form. No flash image is text: its vector table and code hold zero bytes,
// 0xFF and words that no text holds, while a text file holds nothing but
// printable characters and line breaks.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Whether `content` is plain UTF-8 text (a byte-order mark allowed) without
// control characters other than tabs, line and page breaks and 0x1A. Empty
// content is no text.
bool looks_like_text(std::span<const std::uint8_t> content);

// The text in `content`, when it is text: by its byte-order mark (UTF-8,
// UTF-16 or UTF-32, either byte order), as UTF-16 without one (at least 16
// printable characters, some of them interleaved with zero bytes), or as
// plain UTF-8 text.
struct UnicodeText {
    std::string encoding;  // "UTF-8", "UTF-16 LE", "UTF-16 BE", "UTF-32 LE" or "UTF-32 BE"
    std::string utf8;      // the text, without the byte-order mark
};
std::optional<UnicodeText> unicode_text(std::span<const std::uint8_t> content);
