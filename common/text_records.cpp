/*
 * Splits record-based text into lines and hands them out as views, without copying bytes, so the
 * content must outlive each span taken from it. Both entry points walk the content through Lines:
 * one searches for the first recognised record, the other feeds a RecordReader and puts the line
 * number before a refusal. Decoding the digits is a separate step on a span.
 */
#include "text_records.h"
#include "user_text.h"

namespace {

constexpr std::uint8_t END_OF_FILE_CHARACTER = 0x1A;

bool is_blank(std::uint8_t c)
{
    return c == ' ' || c == '\t';
}

bool is_line_break(std::uint8_t c)
{
    return c == '\r' || c == '\n';
}

std::span<const std::uint8_t> without_byte_order_mark(std::span<const std::uint8_t> content)
{
    if (content.size() >= 3 && content[0] == 0xEF && content[1] == 0xBB && content[2] == 0xBF)
        return content.subspan(3);
    return content;
}

// The lines of a content, numbered from 1, without their line breaks and
// trailing blanks.
class Lines {
public:
    explicit Lines(std::span<const std::uint8_t> content) : content_(without_byte_order_mark(content)) {}

    // A blank line comes back as an empty span and still counts, so numbers match the file's own
    // lines; no value means the end. In "AB\r\nCD" the first line ends at 2 and the next starts at
    // 4.
    std::optional<std::span<const std::uint8_t>> next()
    {
        // After a last line without a line break, position_ is one past the size, so a test for
        // equality would miss the end.
        if (position_ >= content_.size())
            return std::nullopt;
        std::size_t end = position_;
        while (end < content_.size() && !is_line_break(content_[end]))
            ++end;
        std::span<const std::uint8_t> line = content_.subspan(position_, end - position_);
        while (!line.empty() && is_blank(line.back()))
            line = line.first(line.size() - 1);
        ++number_;
        // CR LF is one line break.
        position_ = end + (end + 1 < content_.size() && content_[end] == '\r' && content_[end + 1] == '\n' ? 2 : 1);
        return line;
    }

    std::size_t number() const { return number_; }

private:
    std::span<const std::uint8_t> content_;
    std::size_t position_ = 0;
    std::size_t number_ = 0;
};

// A line of text holds no control character but tabs and 0x1A; any line of
// a binary file soon holds one (zeros, above all).
bool is_text_line(std::span<const std::uint8_t> line)
{
    // Bytes from 0x80 up pass, so a comment in UTF-8 or another 8-bit encoding still counts as
    // text.
    for (const std::uint8_t c : line)
        if ((c < 0x20 || c == 0x7F) && c != '\t' && c != END_OF_FILE_CHARACTER)
            return false;
    return true;
}

bool is_end_padding(std::span<const std::uint8_t> line)
{
    for (const std::uint8_t c : line)
        if (c != END_OF_FILE_CHARACTER && !is_blank(c))
            return false;
    return true;
}

}  // namespace

int hex_digit(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::size_t> decode_hex_pairs(std::span<const std::uint8_t> digits, std::span<std::uint8_t> into)
{
    if (digits.size() % 2 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hex_digit(digits[i]);
        const int low = hex_digit(digits[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Pairs that do not fit are still checked and counted, so a result above into.size() shows
        // that bytes were dropped. "3A" gives 3 << 4 | 10, that is 58. When a later pair is bad,
        // the earlier bytes are already written.
        if (i / 2 < into.size())
            into[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digits.size() / 2;
}

std::span<const std::uint8_t> first_record(std::span<const std::uint8_t> content,
                                           const std::function<bool(std::span<const std::uint8_t>)>& is_record)
{
    Lines lines(content);
    while (const std::optional<std::span<const std::uint8_t>> line = lines.next()) {
        if (line->empty())
            continue;
        if (is_record(*line))
            return *line;
        // A binary content ends the search at its first such line instead of being scanned to its
        // end.
        if (!is_text_line(*line))
            break;
    }
    return {};
}

std::optional<std::string> read_record_lines(std::span<const std::uint8_t> content, const std::string& format,
                                             const std::string& end_record, const std::string& cut_short,
                                             RecordReader& reader)
{
    // A 0x1A right behind the end record, on its line, is no part of it.
    while (!content.empty() && content.back() == END_OF_FILE_CHARACTER)
        content = content.first(content.size() - 1);
    Lines lines(content);
    // Reads the number when called, so it names the line last returned by next(). The call that
    // finds the end leaves the number alone, and a file cut short is reported at its last line.
    const auto at_line = [&] {
        return filled(user_text("TextRecords", "%1, строка %2: "), {format, std::to_string(lines.number())});
    };
    while (const std::optional<std::span<const std::uint8_t>> line = lines.next()) {
        if (line->empty())
            continue;
        // Checked before each record, so the reader is never handed a line once it has ended.
        if (reader.ended()) {
            if (is_end_padding(*line))
                continue;
            return at_line() + filled(user_text("TextRecords", "запись после записи конца файла (%1)."), {end_record});
        }
        if (std::optional<std::string> refusal = reader.take_record(*line))
            return at_line() + *refusal;
    }
    if (!reader.complete())
        return at_line() + cut_short;
    return std::nullopt;
}
