/*
 * Turns Intel HEX text into a flash image, one line at a time. A shared line reader hands each
 * record to HexReader, which decodes it, checks its count and checksum, and then either places its
 * data or changes the state that later records depend on: the base address and the end mark.
 * Records must therefore be taken in file order. The same decoding serves to recognise the format
 * from a single line.
 */
#include "intel_hex.h"
#include "user_text.h"

#include "c_format.h"
#include "text_records.h"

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

std::string damaged()
{
    return user_text("IntelHex", "запись повреждена (нужны «:» и пары шестнадцатеричных цифр).");
}

// One record's fields, its byte count and checksum checked.
struct Record {
    std::array<std::uint8_t, LONGEST_RECORD> bytes{};
    std::uint8_t type = 0;
    std::uint16_t offset = 0;
    std::span<const std::uint8_t> data;
};

// Decodes `line` into `record`; returns the refusal's text when it is no
// whole record.
std::optional<std::string> decode_record(std::span<const std::uint8_t> line, Record& record)
{
    if (line.empty() || line[0] != ':')
        return damaged();
    const std::optional<std::size_t> length = decode_hex_pairs(line.subspan(1), record.bytes);
    // The minimum keeps the subtraction of the overhead below from wrapping and makes sure that
    // the count, address and type bytes were really read.
    if (!length || *length < RECORD_OVERHEAD)
        return damaged();

    const std::size_t count = record.bytes[0];
    // Once this holds, the last decoded byte is the checksum and all before it is what the
    // checksum covers.
    if (*length != RECORD_OVERHEAD + count)
        return filled(user_text("IntelHex", "число байт данных %1 не совпадает с длиной записи (%2)."),
                      {std::to_string(count), std::to_string(*length - RECORD_OVERHEAD)});
    // The checksum makes the sum of all bytes zero modulo 256. For ":020000040800F2" the bytes
    // before it add up to 0x0E, and the negated low byte is 0xF2.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < *length; ++i)
        sum = static_cast<std::uint8_t>(sum + record.bytes[i]);
    const std::uint8_t expected = static_cast<std::uint8_t>(-sum);
    if (record.bytes[*length - 1] != expected)
        return filled(user_text("IntelHex", "неверная контрольная сумма %1 (ожидалось %2)."),
                      {hex_upper(record.bytes[*length - 1], 2), hex_upper(expected, 2)});

    record.type = record.bytes[3];
    record.offset = static_cast<std::uint16_t>(record.bytes[1] << 8 | record.bytes[2]);
    // The span points into this record's own `bytes`, so it is valid as long as `record` lives,
    // and a copied Record would still refer to the original.
    record.data = std::span<const std::uint8_t>(record.bytes.data() + 4, count);
    return std::nullopt;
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
    // No length marks an unknown type, which the caller refuses; data records are handled before
    // this is asked.
    default: return std::nullopt;
    }
}

// Places the records' data in the window's image.
class HexReader final : public RecordReader {
public:
    explicit HexReader(const FlashWindow& window) : image_(window) {}

    std::optional<std::string> take_record(std::span<const std::uint8_t> line) override
    {
        Record record;
        if (std::optional<std::string> refusal = decode_record(line, record))
            return refusal;
        const std::span<const std::uint8_t> data = record.data;
        // A block that crosses offset 0xFFFF runs on into the following addresses instead of
        // wrapping to the base: with base 0x10000 and offset 0xFFF8, 16 bytes reach 0x20007.
        if (record.type == DATA)
            return image_.place(std::uint64_t{base_} + record.offset, data);
        const std::optional<std::size_t> wanted = fixed_length(record.type);
        if (!wanted)
            return filled(user_text("IntelHex", "неизвестный тип записи %1."), {hex_upper(record.type, 2)});
        // Must come before the base is computed, which reads data[0] and data[1] without a check
        // of its own.
        if (data.size() != *wanted)
            return filled(*wanted == 0 ? user_text("IntelHex", "в записи типа %1 должно быть 0 байт данных, а не %3.")
                                       : user_text("IntelHex", "в записи типа %1 должно быть %2 байта данных, а не %3."),
                          {hex_upper(record.type, 2), std::to_string(*wanted), std::to_string(data.size())});
        // Each new base replaces the former one, whichever type set it. Data bytes 08 00 give
        // 0x8000 in a type 02 record and 0x08000000 in a type 04 record. Types 03 and 05 match no
        // branch and change nothing.
        if (record.type == EXTENDED_SEGMENT_ADDRESS)
            base_ = (std::uint32_t{data[0]} << 8 | data[1]) << 4;
        else if (record.type == EXTENDED_LINEAR_ADDRESS)
            base_ = (std::uint32_t{data[0]} << 8 | data[1]) << 16;
        else if (record.type == END_OF_FILE)
            ended_ = true;
        return std::nullopt;
    }

    bool ended() const override { return ended_; }
    bool complete() const override { return ended_; }
    std::vector<std::uint8_t> take() { return image_.take(); }

private:
    FlashImage image_;
    std::uint32_t base_ = 0;  // from the last 02 or 04 record
    bool ended_ = false;
};

}  // namespace

bool is_intel_hex_record(std::span<const std::uint8_t> line)
{
    Record record;
    // The type is not looked at here, so a well-formed record of an unknown type still counts as
    // Intel HEX and is refused by name when the file is read.
    return !decode_record(line, record);
}

PlacedImage read_intel_hex(std::span<const std::uint8_t> content, const FlashWindow& window)
{
    HexReader reader(window);
    // On a refusal the bytes placed so far are dropped with the reader, and the result holds no
    // partial image.
    if (std::optional<std::string> refusal = read_record_lines(
            content, "Intel HEX", user_text("IntelHex", "тип 01"),
            user_text("IntelHex", "файл кончается без записи конца файла (тип 01)."), reader))
        return {{}, std::move(refusal)};
    return {reader.take(), std::nullopt};
}
