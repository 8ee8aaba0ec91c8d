#include "motorola_srec.h"

#include "text_records.h"

#include "c_format.h"

#include <array>
#include <string>

namespace {

// A record holds its byte count, then as many bytes: address, data, checksum.
constexpr std::size_t LONGEST_RECORD = 1 + 255;

const std::string DAMAGED = "запись повреждена (нужны «S», цифра типа и пары шестнадцатеричных цифр).";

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
        return DAMAGED;
    const std::optional<std::size_t> length = decode_hex_pairs(line.subspan(2), record.bytes);
    if (!length || *length < 2)
        return DAMAGED;
    const std::size_t count = record.bytes[0];
    if (*length != 1 + count)
        return "число байт " + std::to_string(count) + " не совпадает с длиной записи ("
            + std::to_string(*length - 1) + ").";
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + record.bytes[i]);
    const std::uint8_t expected = static_cast<std::uint8_t>(~sum);
    if (record.bytes[count] != expected)
        return "неверная контрольная сумма " + hex_upper(record.bytes[count], 2) + " (ожидалось "
            + hex_upper(expected, 2) + ").";

    record.type = line[1] - '0';
    const std::size_t address_length = ADDRESS_LENGTH[static_cast<std::size_t>(record.type)];
    if (address_length == 0)
        return "неизвестный тип записи " + type_name(record.type) + ".";
    if (count < address_length + 1)
        return "запись типа " + type_name(record.type) + " короче своего адреса (" + std::to_string(address_length)
            + " байта).";
    for (std::size_t i = 0; i < address_length; ++i)
        record.address = record.address << 8 | record.bytes[1 + i];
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
        case 0:
            return std::nullopt;
        case 1:
        case 2:
        case 3:
            ++data_records_;
            counted_ = false;
            return image_.place(record.address, record.data);
        default:
            break;
        }
        if (!record.data.empty())
            return "в записи типа " + type_name(record.type) + " не должно быть данных (байт данных: "
                + std::to_string(record.data.size()) + ").";
        if (record.type == 5 || record.type == 6) {
            if (record.address != data_records_)
                return "в записи " + type_name(record.type) + " число записей данных " + std::to_string(record.address)
                    + ", а их " + std::to_string(data_records_) + ".";
            counted_ = true;
            return std::nullopt;
        }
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
    if (std::optional<std::string> refusal = read_record_lines(
            content, "Motorola S-record", "S7, S8 или S9",
            "файл кончается без записи конца файла (S7, S8 или S9) и без записи числа записей (S5 или S6).", reader))
        return {{}, std::move(refusal)};
    return {reader.take(), std::nullopt};
}
