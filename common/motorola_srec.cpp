/*
 * Turns Motorola S-record text into a flash image, one line at a time. A shared line reader hands
 * each record to SrecReader, which decodes it and then acts on its type: data goes into the
 * window's image and is counted, a count record is compared with that running total, and an end
 * record closes the file. The total and the two completion flags carry over from line to line, so
 * the order of records matters. The same decoding recognises the format from a single line.
 */
#include "motorola_srec.h"
#include "user_text.h"

#include "text_records.h"

#include "c_format.h"

#include <array>
#include <string>

namespace {

// A record holds its byte count, then as many bytes: address, data, checksum.
constexpr std::size_t LONGEST_RECORD = 1 + 255;

std::string damaged()
{
    return user_text("MotorolaSrec", "запись повреждена (нужны «S», цифра типа и пары шестнадцатеричных цифр).");
}

// The address length of each record type; 0 for S4, which has no meaning.
constexpr std::array<std::size_t, 10> ADDRESS_LENGTH{2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

struct Record {
    std::array<std::uint8_t, LONGEST_RECORD> bytes{};
    int type = 0;
    std::uint32_t address = 0;
    std::span<const std::uint8_t> data;
};

// A record's type is one digit, 0 to 9.
std::string type_name(int type)
{
    return {'S', static_cast<char>('0' + type)};
}

// Decodes `line` into `record`; returns the refusal's text when it is no
// whole record of a known type.
std::optional<std::string> decode_record(std::span<const std::uint8_t> line, Record& record)
{
    if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9')
        return damaged();
    const std::optional<std::size_t> length = decode_hex_pairs(line.subspan(2), record.bytes);
    // Two bytes are the least that can hold a count and a checksum; with the length check below,
    // this makes `count` at least 1.
    if (!length || *length < 2)
        return damaged();
    const std::size_t count = record.bytes[0];
    if (*length != 1 + count)
        return filled(user_text("MotorolaSrec", "число байт %1 не совпадает с длиной записи (%2)."),
                      {std::to_string(count), std::to_string(*length - 1)});
    // The sum takes in the count byte but not the checksum, which stands at index `count`. In
    // "S9030000FC" the sum is 0x03 and its complement 0xFC.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + record.bytes[i]);
    const std::uint8_t expected = static_cast<std::uint8_t>(~sum);
    if (record.bytes[count] != expected)
        return filled(user_text("MotorolaSrec", "неверная контрольная сумма %1 (ожидалось %2)."),
                      {hex_upper(record.bytes[count], 2), hex_upper(expected, 2)});

    record.type = line[1] - '0';
    const std::size_t address_length = ADDRESS_LENGTH[static_cast<std::size_t>(record.type)];
    // S4 is refused while decoding, so such a line is not recognised as an S-record either.
    if (address_length == 0)
        return filled(user_text("MotorolaSrec", "неизвестный тип записи %1."), {type_name(record.type)});
    // The count must cover the address and the checksum, at least 5 for S3; otherwise the data
    // length computed below would wrap round.
    if (count < address_length + 1)
        return filled(user_text("MotorolaSrec", "запись типа %1 короче своего адреса (%2 байта)."),
                      {type_name(record.type), std::to_string(address_length)});
    // The highest byte comes first: 08 00 60 00 becomes 0x08006000. The address is built up from
    // zero, so each line needs a fresh Record.
    for (std::size_t i = 0; i < address_length; ++i)
        record.address = record.address << 8 | record.bytes[1 + i];
    // What is left after address and checksum is data: an S1 record with count 19 carries 16
    // bytes. The span points into `record.bytes` and must not outlive it.
    record.data = std::span<const std::uint8_t>(record.bytes.data() + 1 + address_length, count - 1 - address_length);
    return std::nullopt;
}

// Places the data records in the window's image and counts them.
class SrecReader final : public RecordReader {
public:
    explicit SrecReader(const FlashWindow& window) : image_(window) {}

    std::optional<std::string> take_record(std::span<const std::uint8_t> line) override
    {
        Record record;
        if (std::optional<std::string> refusal = decode_record(line, record))
            return refusal;
        switch (record.type) {
        // A header leaves the count state alone, so one that follows a matching count record does
        // not make the file incomplete.
        case 0:
            return std::nullopt;
        case 1:
        case 2:
        case 3:
            ++data_records_;
            // Data after a count record makes that count outdated, and the file again needs a
            // count or an end record to be complete.
            counted_ = false;
            return image_.place(record.address, record.data);
        default:
            break;
        }
        // Types 5 to 9 come this far, and for them the address field is the whole content.
        if (!record.data.empty())
            return filled(user_text("MotorolaSrec", "в записи типа %1 не должно быть данных (байт данных: %2)."),
                          {type_name(record.type), std::to_string(record.data.size())});
        if (record.type == 5 || record.type == 6) {
            // The address field holds the count here, and it is compared with all data records
            // since the start of the file: "S5030003F9" fits after exactly three. S5 has 16 bits
            // for it, S6 has 24.
            if (record.address != data_records_)
                return filled(user_text("MotorolaSrec", "в записи %1 число записей данных %2, а их %3."),
                              {type_name(record.type), std::to_string(record.address), std::to_string(data_records_)});
            // This does not end the file; more data or an end record may follow.
            counted_ = true;
            return std::nullopt;
        }
        // S7, S8 and S9 remain. Their start address is not checked against the window.
        ended_ = true;
        return std::nullopt;
    }

    bool ended() const override { return ended_; }
    // Without a start address srec_cat ends a file with its count record.
    bool complete() const override { return ended_ || counted_; }
    std::vector<std::uint8_t> take() { return image_.take(); }

private:
    FlashImage image_;
    std::uint64_t data_records_ = 0;
    bool counted_ = false;  // the last record but S0 was a count that matched
    bool ended_ = false;
};

}  // namespace

bool is_motorola_srecord(std::span<const std::uint8_t> line)
{
    Record record;
    return !decode_record(line, record);
}

PlacedImage read_motorola_srec(std::span<const std::uint8_t> content, const FlashWindow& window)
{
    SrecReader reader(window);
    // A refusal at any line discards what was placed before it, so the caller gets either a whole
    // image or none.
    if (std::optional<std::string> refusal = read_record_lines(
            content, "Motorola S-record", user_text("MotorolaSrec", "S7, S8 или S9"),
            user_text("MotorolaSrec",
                      "файл кончается без записи конца файла (S7, S8 или S9) и без записи числа записей (S5 или S6)."),
            reader))
        return {{}, std::move(refusal)};
    return {reader.take(), std::nullopt};
}
