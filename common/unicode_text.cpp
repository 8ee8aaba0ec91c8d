#include "unicode_text.h"

#include <QChar>
#include <QStringDecoder>

#include <array>

namespace {

struct ByteOrderMark {
    std::array<std::uint8_t, 4> bytes;
    std::size_t length;  // also the length of a code unit
    QStringConverter::Encoding encoding;
    const char* name;
};

// UTF-32 LE before UTF-16 LE: its mark begins with the other's.
const std::array<ByteOrderMark, 5> BYTE_ORDER_MARKS{{
    {{0xFF, 0xFE, 0x00, 0x00}, 4, QStringConverter::Utf32LE, "UTF-32 LE"},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, QStringConverter::Utf32BE, "UTF-32 BE"},
    {{0xEF, 0xBB, 0xBF}, 3, QStringConverter::Utf8, "UTF-8"},
    {{0xFF, 0xFE}, 2, QStringConverter::Utf16LE, "UTF-16 LE"},
    {{0xFE, 0xFF}, 2, QStringConverter::Utf16BE, "UTF-16 BE"},
}};

// Code units below which a content without a byte-order mark is not taken
// for UTF-16: the first two vector-table words of a flash image, for one,
// read as "P " in UTF-16 BE.
constexpr std::size_t SHORTEST_UTF16_TEXT = 16;

bool is_control_allowed_in_text(char32_t c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1A;
}

bool is_text_character(char32_t c)
{
    if (is_control_allowed_in_text(c))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Other_Surrogate: return false;
    default: return true;
    }
}

// The text of `content`, whose last bytes may be part of a character that
// a read of the file's head cut off: such a part is left out.
std::string decoded(std::span<const std::uint8_t> content, QStringConverter::Encoding encoding, std::size_t unit)
{
    content = content.first(content.size() - content.size() % unit);
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(content.data(), static_cast<qsizetype>(content.size())));
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text.toStdString();
}

// UTF-16 in one byte order without a byte-order mark: every character
// printable or a line break, at least one of them from the ASCII range, so
// that its other byte is zero (UTF-8 text read as UTF-16 has no zero byte).
// A last odd byte, or a last lone high surrogate, is where a read stopped.
bool is_utf16_without_mark(std::span<const std::uint8_t> content, bool little_endian)
{
    const std::size_t units = content.size() / 2;
    // A few bytes of anything can read as a character or two.
    if (units < SHORTEST_UTF16_TEXT)
        return false;
    const auto unit = [&](std::size_t i) -> char32_t {
        const std::uint8_t first = content[2 * i];
        const std::uint8_t second = content[2 * i + 1];
        return little_endian ? char32_t(second << 8 | first) : char32_t(first << 8 | second);
    };
    bool zero_byte_seen = false;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = unit(i);
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 == units)
                break;
            if (!QChar::isLowSurrogate(unit(i + 1)))
                return false;
            c = QChar::surrogateToUcs4(char16_t(c), char16_t(unit(++i)));
        }
        if (!is_text_character(c))
            return false;
        zero_byte_seen = zero_byte_seen || c < 0x80;
    }
    return zero_byte_seen;
}

}  // namespace

bool looks_like_text(std::span<const std::uint8_t> content)
{
    if (content.empty())
        return false;
    for (const std::uint8_t c : content) {
        const bool control = c < 0x20 || c == 0x7F;
        if (control && !is_control_allowed_in_text(c))
            return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(content.data(), static_cast<qsizetype>(content.size())));
    return !utf8.hasError();
}

std::optional<UnicodeText> unicode_text(std::span<const std::uint8_t> content)
{
    for (const ByteOrderMark& mark : BYTE_ORDER_MARKS)
        if (content.size() >= mark.length && std::equal(mark.bytes.begin(), mark.bytes.begin() + mark.length, content.begin()))
            return UnicodeText{mark.name, decoded(content.subspan(mark.length), mark.encoding,
                                                  mark.length == 3 ? 1 : mark.length)};
    if (looks_like_text(content))
        return UnicodeText{"UTF-8", decoded(content, QStringConverter::Utf8, 1)};
    if (is_utf16_without_mark(content, true))
        return UnicodeText{"UTF-16 LE", decoded(content, QStringConverter::Utf16LE, 2)};
    if (is_utf16_without_mark(content, false))
        return UnicodeText{"UTF-16 BE", decoded(content, QStringConverter::Utf16BE, 2)};
    return std::nullopt;
}
