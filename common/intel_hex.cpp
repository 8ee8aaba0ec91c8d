#include "intel_hex.h"

#include "c_format.h"

#include <array>
#include <string>

namespace {

// A record holds its byte count, two address bytes, its type, up to 255
// data bytes and its checksum.
constexpr std::size_t RECORD_OVERHEAD = 5;
constexpr std::size_t LONGEST_RECORD = RECORD_OVERHEAD + 255;

enum RecordType : std::uint8_t {
    DATA = 0x00,
    END_OF_FILE = 0x01,
    EXTENDED_SEGMENT_ADDRESS = 0x02,
    START_SEGMENT_ADDRESS = 0x03,
    EXTENDED_LINEAR_ADDRESS = 0x04,
    START_LINEAR_ADDRESS = 0x05,
};

bool is_blank(std::uint8_t c)
{
    return c == ' ' || c == '\t';
}

bool is_line_break(std::uint8_t c)
{
    return c == '\r' || c == '\n';
}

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

std::string at_line(std::size_t line)
{
    return "Intel HEX, строка " + std::to_string(line) + ": ";
}

// The data length a record of `type` must have, for the types other than data.
std::optional<std::size_t> fixed_length(std::uint8_t type)
{
    switch (type) {
    case END_OF_FILE: return 0;
    case EXTENDED_SEGMENT_ADDRESS:
    case EXTENDED_LINEAR_ADDRESS: return 2;
    case START_SEGMENT_ADDRESS:
    case START_LINEAR_ADDRESS: return 4;
    default: return std::nullopt;
    }
}

// Reads the records line by line into the window's image.
class HexReader {
public:
    explicit HexReader(const FlashWindow& window) : image_(window) {}

    // Takes one line, trailing blanks and the line break removed. Returns the
    // refusal's text without the line prefix.
    std::optional<std::string> take_line(std::span<const std::uint8_t> line)
    {
        if (line.empty())
            return std::nullopt;  // blank lines are allowed anywhere, also after the end
        if (ended_)
            return "запись после записи конца файла (тип 01).";

        std::array<std::uint8_t, LONGEST_RECORD> record{};
        std::size_t length = 0;
        if (line[0] != ':' || line.size() % 2 == 0)
            return "запись повреждена (нужны «:» и пары шестнадцатеричных цифр).";
        for (std::size_t i = 1; i < line.size(); i += 2) {
            const int high = hex_digit(line[i]);
            const int low = hex_digit(line[i + 1]);
            if (high < 0 || low < 0)
                return "запись повреждена (нужны «:» и пары шестнадцатеричных цифр).";
            if (length < record.size())
                record[length] = static_cast<std::uint8_t>(high << 4 | low);
            ++length;
        }
        if (length < RECORD_OVERHEAD)
            return "запись повреждена (нужны «:» и пары шестнадцатеричных цифр).";

        const std::size_t count = record[0];
        if (length != RECORD_OVERHEAD + count)
            return "число байт данных " + std::to_string(count) + " не совпадает с длиной записи ("
                + std::to_string(length - RECORD_OVERHEAD) + ").";
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i + 1 < length; ++i)
            sum = static_cast<std::uint8_t>(sum + record[i]);
        const std::uint8_t expected = static_cast<std::uint8_t>(-sum);
        if (record[length - 1] != expected)
            return "неверная контрольная сумма " + hex_upper(record[length - 1], 2) + " (ожидалось "
                + hex_upper(expected, 2) + ").";

        const std::uint8_t type = record[3];
        const std::uint32_t offset = static_cast<std::uint32_t>(record[1]) << 8 | record[2];
        const std::span<const std::uint8_t> data(record.data() + 4, count);
        if (type == DATA)
            return image_.place(std::uint64_t{base_} + offset, data);
        const std::optional<std::size_t> wanted = fixed_length(type);
        if (!wanted)
            return "неизвестный тип записи " + hex_upper(type, 2) + ".";
        if (count != *wanted)
            return "в записи типа " + hex_upper(type, 2) + " должно быть "
                + (*wanted == 0 ? std::string("0 байт") : std::to_string(*wanted) + " байта") + " данных, а не "
                + std::to_string(count) + ".";
        if (type == EXTENDED_SEGMENT_ADDRESS)
            base_ = (std::uint32_t{data[0]} << 8 | data[1]) << 4;
        else if (type == EXTENDED_LINEAR_ADDRESS)
            base_ = (std::uint32_t{data[0]} << 8 | data[1]) << 16;
        else if (type == END_OF_FILE)
            ended_ = true;
        return std::nullopt;
    }

    bool ended() const { return ended_; }
    std::vector<std::uint8_t> take() { return image_.take(); }

private:
    FlashImage image_;
    std::uint32_t base_ = 0;  // from the last 02 or 04 record
    bool ended_ = false;
};

}  // namespace

bool looks_like_intel_hex(std::span<const std::uint8_t> content)
{
    if (content.empty() || content[0] != ':')
        return false;
    bool in_trailing_blanks = false;
    for (const std::uint8_t c : content) {
        if (is_line_break(c))
            in_trailing_blanks = false;
        else if (is_blank(c))
            in_trailing_blanks = true;
        else if (in_trailing_blanks || (c != ':' && hex_digit(c) < 0))
            return false;
    }
    return true;
}

PlacedImage read_intel_hex(std::span<const std::uint8_t> content, const FlashWindow& window)
{
    HexReader reader(window);
    std::size_t line_number = 0;
    std::size_t position = 0;
    while (position < content.size()) {
        std::size_t end = position;
        while (end < content.size() && !is_line_break(content[end]))
            ++end;
        std::span<const std::uint8_t> line = content.subspan(position, end - position);
        while (!line.empty() && is_blank(line.back()))
            line = line.first(line.size() - 1);
        ++line_number;
        if (std::optional<std::string> refusal = reader.take_line(line))
            return {{}, at_line(line_number) + *refusal};
        // CR LF is one line break.
        position = end + (end + 1 < content.size() && content[end] == '\r' && content[end + 1] == '\n' ? 2 : 1);
    }
    if (!reader.ended())
        return {{}, at_line(line_number) + "файл кончается без записи конца файла (тип 01)."};
    return {reader.take(), std::nullopt};
}
