// The firmware file reader: which format a content is, and the image or the
// refusal that Intel HEX, S-record and ELF contents give, for windows shaped
// like the board's and the transmitter's.

#include "c_format.h"
#include "elf_image.h"
#include "firmware_formats.h"
#include "intel_hex.h"
#include "motorola_srec.h"
#include "unicode_text.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Eight digits are a least width, so an address above 32 bits keeps its ninth digit: the ELF case
// that runs past four gigabytes expects 0x100000000.
std::string upper_address(std::uint64_t address)
{
    return "0x" + hex_upper(address, 8);
}

std::string lower_address(std::uint64_t address)
{
    // The wide form starts above 0xFFFFFF, so in the refusals below 0x17FF reads 0x17ff while
    // 0x08010000 keeps its leading zero and all eight digits.
    return "0x" + hex_lower(address, address > 0xFFFFFF ? 8 : 4);
}

// The second address is inclusive: 0x0801DFFF takes a byte and 0x0801E000 is refused. The last
// string is the range as refusals print it, repeated in BOARD_AREA, so the two must change
// together.
const FlashWindow BOARD_LIKE{0x08006000, 0x0801DFFF, 0, upper_address, "области приложения", "0x08006000..0x0801dfff"};
// The third value is a second address for the window's first byte. Data at 0x08001802 lands at
// image offset 2, just as data at 0x1802 would, and the second range ends at 0x0800FFFF, so
// 0x08010000 is refused.
const FlashWindow ALIASED{0x1800, 0xFFFF, 0x08001800, lower_address, "области пульта", "0x1800..0xffff"};

Bytes bytes_of(const std::string& text)
{
    // The length comes from the string and not from a terminator, so zero bytes survive as long as
    // the string itself was built with an explicit length.
    return {text.begin(), text.end()};
}

// One Intel HEX record with its checksum, in upper-case digits.
std::string record(std::uint16_t address, std::uint8_t type, const Bytes& data)
{
    // The count field is one byte, so data must hold at most 255 bytes. The address follows with
    // its high byte first, as Intel HEX orders it.
    Bytes fields{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                 static_cast<std::uint8_t>(address), type};
    fields.insert(fields.end(), data.begin(), data.end());
    // The sum covers the count, address, type and data, modulo 256, and leaves out the colon.
    std::uint8_t sum = 0;
    std::string text = ":";
    for (const std::uint8_t byte : fields) {
        sum = static_cast<std::uint8_t>(sum + byte);
        text += hex_upper(byte, 2);
    }
    // The checksum is the two's complement of the sum, which brings the whole record to zero
    // modulo 256. For record(0, 1, {}) the sum is 1 and the checksum FF, giving the same text as
    // END. No line break is added, so each case chooses its own line ending.
    return text + hex_upper(static_cast<std::uint8_t>(-sum), 2);
}

// A type 04 record sets the upper 16 bits for the data records after it. upper_half(0x0800) gives
// ":020000040800F2", and a following record at 0x6000 then means address 0x08006000.
std::string upper_half(std::uint16_t upper)
{
    return record(0, 0x04, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

// Held without a line break, so that cases can put CR LF, Ctrl+Z, more text or nothing straight
// after it.
const std::string END = ":00000001FF";

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, so a char is made unsigned
    // before the call, which matters where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// `count` bytes of 0xFF, then `tail`.
Bytes after_gap(std::size_t count, const Bytes& tail)
{
    // The parentheses matter: braces would make a two-byte vector of count and 0xFF. after_gap(4,
    // {5, 6}) gives FF FF FF FF 05 06.
    Bytes image(count, 0xFF);
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}

// Detection looks at the shape of the first record and leaves errors in Intel HEX to its reader,
// which can name the line. S-records are held to more: a wrong checksum there makes the content
// raw. Text lines may stand ahead of the first record, but binary bytes may not.
TEST(FirmwareFormat, IsDecidedByContentAlone)
{
    // Contents with zero bytes are built with an explicit length, since a plain literal would end
    // at its first zero. The ELF magic is split into two literals because E is a hexadecimal digit
    // and would otherwise be read as part of the \x7F escape.
    const struct {
        const char* what;
        std::string content;
        FirmwareFormat format;
    } cases[] = {
        {"HEX records", upper_half(0x0800) + "\n" + END + "\n", FirmwareFormat::intel_hex},
        {"lower case, CR LF, trailing blanks, blank lines", ":00000001ff \t\r\n\r\n  \n", FirmwareFormat::intel_hex},
        {"no line break at the end", END, FirmwareFormat::intel_hex},
        {"a byte-order mark and blank lines first", "\xEF\xBB\xBF\r\n \n" + END, FirmwareFormat::intel_hex},
        {"a whole first record, anything after it", END + "\nnot a record\x01\x02", FirmwareFormat::intel_hex},
        {"a raw image starting with 0x3A", std::string(":\x00\x50\x00\x20\x31\x61", 7), FirmwareFormat::raw},
        // Refused by the HEX reader, naming line 1.
        {"a blank inside the first record", ":00000001 FF\n" + END, FirmwareFormat::intel_hex},
        {"a first record with a wrong checksum", ":00000001FE\n" + END, FirmwareFormat::intel_hex},
        {"a first record behind a blank", " " + END, FirmwareFormat::raw},
        {"text that is not hexadecimal", ":000000G1FF\n", FirmwareFormat::raw},
        {"an S-record header", "S00600004844521B\nS9030000FC\n", FirmwareFormat::motorola_srec},
        {"S-records behind a byte-order mark, in lower case", "\xEF\xBB\xBF\nS9030000fc", FirmwareFormat::motorola_srec},
        {"an S-record with a wrong checksum", "S9030000FD\n", FirmwareFormat::raw},
        {"an S4 record, which means nothing", "S4030000FC\n", FirmwareFormat::raw},
        {"text beginning with S", "Some notes\n", FirmwareFormat::raw},
        {"a comment ahead of Intel HEX", "# build 42\n:00000001FF\n", FirmwareFormat::intel_hex},
        {"a header ahead of S-records", "Firmware v2\r\n\r\nS9030000FC\r\n", FirmwareFormat::motorola_srec},
        {"binary bytes ahead of a record line", std::string("\x00\x50\x00\x20\n:00000001FF\n", 17),
         FirmwareFormat::raw},
        {"ELF magic", std::string("\x7F" "ELF\x01\x01", 6), FirmwareFormat::elf},
        {"ELF magic cut short", std::string("\x7F" "EL", 3), FirmwareFormat::raw},
        {"empty", "", FirmwareFormat::raw},
    };
    // One test runs the whole table, so the case's description is added to the failure message.
    // EXPECT_EQ lets the remaining cases run after a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(detect_firmware_format(bytes_of(c.content)), c.format) << c.what;
}

// Text here means valid UTF-8 with few control characters: tab, form feed, line breaks and Ctrl+Z
// pass, while 0x01 and zero do not. Erased flash fails because 0xFF never occurs in UTF-8, and
// empty content does not count as text.
TEST(FirmwareFormat, PlainTextIsToldFromAFlashImage)
{
    // In the second case the byte-order mark stands in a literal of its own, because the letter a
    // after it is a hexadecimal digit and would extend the \xBF escape.
    const struct {
        const char* what;
        std::string content;
        bool text;
    } cases[] = {
        {"printable ASCII and line breaks", "hello, world\r\n:0000\n", true},
        {"tabs, a page break, Ctrl+Z and a byte-order mark", "\xEF\xBB\xBF" "a\tb\fc\x1a", true},
        {"UTF-8 letters", "Прошивка\n", true},
        {"a control character", "text\x01text", false},
        {"a zero byte", std::string("text\0", 5), false},
        {"erased flash", "\xFF\xFF\xFF\xFF", false},
        {"a byte that is no UTF-8", "caf\xE9", false},
        {"a vector table", std::string("\x00\x50\x00\x20\x31\x61\x00\x08", 8), false},
        {"nothing", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looks_like_text(bytes_of(c.content)), c.text) << c.what;
}

// "Текст" and a line break, three times, in UTF-16, low byte first.
const std::string UTF16LE_LINE("\x22\x04\x35\x04\x3A\x04\x41\x04\x42\x04\x0A\x00", 12);
// Repetition gives the detector 36 bytes to judge by when no mark is present. The Cyrillic letters
// have 0x04 as their high byte, so the line breaks supply the zero bytes, at odd offsets when the
// low byte comes first and at even offsets after swapped_pairs.
const std::string UTF16LE_TEXT = UTF16LE_LINE + UTF16LE_LINE + UTF16LE_LINE;
const std::string TEXT_THRICE = "Текст\nТекст\nТекст\n";

std::string swapped_pairs(std::string text)
{
    // Stopping at i + 1 keeps the swap inside the string when its length is odd, and the last byte
    // then stays where it is. The pair 22 04 becomes 04 22.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        std::swap(text[i], text[i + 1]);
    return text;
}

// A text cut at its end is still accepted without the incomplete unit, be it one odd byte or the
// first half of a surrogate pair. A lone low surrogate in the middle, or a control character,
// means that the content is no text at all.
TEST(FirmwareFormat, TextInAnyUnicodeFormIsKnownWithItsEncoding)
{
    // This mark begins with FF FE, which is also the whole UTF-16 LE mark, so the four-byte mark
    // has to be recognised first. Otherwise the two zero bytes after it would be read as a UTF-16
    // zero character.
    const std::string utf32le("\xFF\xFE\x00\x00\x22\x04\x00\x00\x0A\x00\x00\x00", 12);
    const struct {
        const char* what;
        std::string content;
        std::optional<std::string> encoding;  // nothing: no text
        // The default lets cases that expect no text leave this out. It is compared only when a
        // text was found, and then without the byte-order mark.
        std::string utf8 = {};
    } cases[] = {
        {"UTF-16 LE with its mark", "\xFF\xFE" + UTF16LE_TEXT, "UTF-16 LE", TEXT_THRICE},
        {"UTF-16 BE with its mark", "\xFE\xFF" + swapped_pairs(UTF16LE_TEXT), "UTF-16 BE", TEXT_THRICE},
        {"UTF-16 LE without a mark", UTF16LE_TEXT, "UTF-16 LE", TEXT_THRICE},
        {"UTF-16 BE without a mark", swapped_pairs(UTF16LE_TEXT), "UTF-16 BE", TEXT_THRICE},
        {"UTF-16 LE without a mark, cut after an odd byte", UTF16LE_TEXT + "\x22", "UTF-16 LE", TEXT_THRICE},
        {"UTF-16 LE with its mark, cut inside a surrogate pair", "\xFF\xFE" + UTF16LE_TEXT + "\x3D\xD8", "UTF-16 LE",
         TEXT_THRICE},
        {"too short to tell without a mark: a vector table's first words", std::string("\x00\x50\x00\x20", 4),
         std::nullopt},
        {"UTF-32 LE with its mark", utf32le, "UTF-32 LE", "Т\n"},
        {"UTF-32 BE with its mark", std::string("\x00\x00\xFE\xFF\x00\x00\x04\x22", 8), "UTF-32 BE", "Т"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFtext", "UTF-8", "text"},
        {"plain UTF-8", "Прошивка\n", "UTF-8", "Прошивка\n"},
        {"a vector table", std::string("\x00\x50\x00\x20\x31\x61\x00\x08", 8), std::nullopt},
        {"zeros", std::string(64, '\0'), std::nullopt},
        {"UTF-16 letters without one ASCII character, so without a zero byte",
         QByteArray("\x22\x04\x35\x04").repeated(10).toStdString(), std::nullopt},
        {"UTF-16 with a control character", UTF16LE_TEXT + std::string("\x01\0", 2), std::nullopt},
        {"UTF-16 with a lone low surrogate", UTF16LE_TEXT + std::string("\x00\xDC", 2) + UTF16LE_LINE, std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<UnicodeText> text = unicode_text(bytes_of(c.content));
        // ASSERT rather than EXPECT, because the lines below dereference c.encoding. Once both
        // sides agree on having a value, a found text implies an expected encoding. A mismatch
        // ends the test, so later cases do not run.
        ASSERT_EQ(text.has_value(), c.encoding.has_value()) << c.what;
        if (text) {
            EXPECT_EQ(text->encoding, *c.encoding) << c.what;
            EXPECT_EQ(text->utf8, c.utf8) << c.what;
        }
    }
}

// What a reader should return, shared by the tests of the three formats. Image and refusal are
// both compared, so a refused content must also leave no partial image behind.
struct Expected {
    Bytes image;
    std::optional<std::string> refusal;
};

// An empty image without a refusal is a valid result too: a HEX file with nothing but its end
// record gives it.
Expected gives(const Bytes& image)
{
    return {image, std::nullopt};
}

Expected refuses(const std::string& text)
{
    return {{}, text};
}

// One case for a text format, used by both the Intel HEX and the S-record suites. The name becomes
// part of the test's name, so it must be unique within its instantiation and consist of letters,
// digits and underscores.
struct HexCase {
    const char* name;
    std::string text;
    // Points at one of the namespace-scope windows, which outlive the stored test parameters. A
    // window local to a function would be left dangling.
    const FlashWindow* window;
    Expected expected;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name. Without it
    // the parameter would be shown as a dump of the object's bytes.
    friend void PrintTo(const HexCase& c, std::ostream* out) { *out << c.name; }
};

// Holds no state of its own. A separate fixture for each reader lets the suites below reuse
// HexCase and the names Accepted and Refused without clashing.
class IntelHexReading : public ::testing::TestWithParam<HexCase> {};

TEST_P(IntelHexReading, GivesTheImageOrTheRefusal)
{
    const HexCase& c = GetParam();
    const PlacedImage placed = read_intel_hex(bytes_of(c.text), *c.window);
    // Both results are checked without stopping, so a wrong refusal text does not hide a wrong
    // image.
    EXPECT_EQ(placed.refusal, c.expected.refusal);
    EXPECT_EQ(placed.image, c.expected.image);
}

// The end of an out-of-window refusal for BOARD_LIKE. The cases put the address before it, in the
// form upper_address gives.
const std::string BOARD_AREA = " (ожидалось 0x08006000..0x0801dfff).";

// An image begins at the window's first address and ends at the highest byte written, with gaps as
// 0xFF, whatever order the records come in. With {7} at 0x6010 and {5, 6} at 0x6004 it is four
// 0xFF, 5, 6, ten 0xFF and 7, so 17 bytes. A segment value counts in units of 16, so 0x0180 means
// 0x1800. Giving the same byte twice is accepted, and start address records add nothing to the
// image.
INSTANTIATE_TEST_SUITE_P(
    Accepted, IntelHexReading,
    ::testing::Values(
        HexCase{"PlacedFromTheWindowStart",
                upper_half(0x0800) + "\n" + record(0x6000, 0, {1, 2, 3}) + "\n" + END + "\n", &BOARD_LIKE, gives({1, 2, 3})},
        HexCase{"GapsAndAHighStartAreErased",
                upper_half(0x0800) + "\n" + record(0x6010, 0, {7}) + "\n" + record(0x6004, 0, {5, 6}) + "\n" + END,
                &BOARD_LIKE, gives(after_gap(4, {5, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 7}))},
        HexCase{"CrLfLowerCaseBlanksAndTheSameBytesTwice",
                "\r\n" + upper_half(0x0800) + "  \r\n" + lower(record(0x6000, 0, {1, 0xAB})) + "\r\n\r\n"
                    + record(0x6000, 0, {1, 0xAB}) + "\t\r\n" + record(0, 0x05, {0x08, 0x00, 0x60, 0x01}) + "\r\n"
                    + record(0, 0x03, {0, 0, 0, 0}) + "\r\n" + lower(END) + "\r\n\r\n",
                &BOARD_LIKE, gives({1, 0xAB})},
        HexCase{"SegmentAddressing",
                record(0, 0x02, {0x01, 0x80}) + "\n" + record(0x0000, 0, {0xAA, 0xBB}) + "\n" + END, &ALIASED,
                gives({0xAA, 0xBB})},
        HexCase{"TheCoreFlashBaseStandsForTheWindow",
                upper_half(0x0800) + "\n" + record(0x1802, 0, {9}) + "\n" + END, &ALIASED, gives({0xFF, 0xFF, 9})},
        HexCase{"TheLastByteOfTheWindow",
                upper_half(0x0801) + "\n" + record(0xDFFF, 0, {0x42}) + "\n" + END, &BOARD_LIKE,
                gives(after_gap(0x17FFF, {0x42}))},
        HexCase{"OnlyTheEndRecord", END + "\n", &BOARD_LIKE, gives({})},
        HexCase{"AByteOrderMarkCtrlZAndBlanksAfterTheEnd",
                "\xEF\xBB\xBF" + upper_half(0x0800) + "\r\n" + record(0x6000, 0, {1}) + "\r\n" + END
                    + "\r\n\r\n \x1a\t\n\x1a\x1a",
                &BOARD_LIKE, gives({1})},
        HexCase{"CtrlZOnTheEndRecordsLine", END + "\x1a", &BOARD_LIKE, gives({})}),
    [](const auto& info) { return std::string(info.param.name); });

// Line numbers start at 1 and count blank lines. A wrong byte count is reported before the
// checksum: ":02600000019E" has both wrong, and the refusal names the count. For two values at one
// address, record 3 repeats the 3 at 0x6002 and passes, while record 4 puts 9 there and is
// refused. A record that runs out of the window is named by its first address outside: four bytes
// from 0x0801DFFE give 0x0801E000.
INSTANTIATE_TEST_SUITE_P(
    Refused, IntelHexReading,
    ::testing::Values(
        HexCase{"Checksum", upper_half(0x0800) + "\n:0160000001FF\n" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 2: неверная контрольная сумма FF (ожидалось 9E).")},
        HexCase{"ByteCountLongerThanTheData", ":02600000019E\n" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 1: число байт данных 2 не совпадает с длиной записи (1).")},
        HexCase{"ByteCountShorterThanTheData", ":0060000001029D\n" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 1: число байт данных 0 не совпадает с длиной записи (2).")},
        HexCase{"OddDigits", "\n\n:0060000001029\n" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 3: запись повреждена (нужны «:» и пары шестнадцатеричных цифр).")},
        HexCase{"TextAfterTheEnd", END + "\n00000001FF\n", &BOARD_LIKE,
                refuses("Intel HEX, строка 2: запись после записи конца файла (тип 01).")},
        HexCase{"ColonMissingBeforeTheEnd", "00000001FF\n", &BOARD_LIKE,
                refuses("Intel HEX, строка 1: запись повреждена (нужны «:» и пары шестнадцатеричных цифр).")},
        HexCase{"TwoRecordsOnALine", ":00000001FF:00000001FF\n", &BOARD_LIKE,
                refuses("Intel HEX, строка 1: запись повреждена (нужны «:» и пары шестнадцатеричных цифр).")},
        HexCase{"TooShort", ":000000\n", &BOARD_LIKE,
                refuses("Intel HEX, строка 1: запись повреждена (нужны «:» и пары шестнадцатеричных цифр).")},
        HexCase{"UnknownType", record(0, 0x06, {}) + "\n" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 1: неизвестный тип записи 06.")},
        HexCase{"AddressRecordOfThreeBytes", record(0, 0x04, {8, 0, 0}) + "\n" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 1: в записи типа 04 должно быть 2 байта данных, а не 3.")},
        HexCase{"EndRecordWithData", record(0, 0x01, {0}), &BOARD_LIKE,
                refuses("Intel HEX, строка 1: в записи типа 01 должно быть 0 байт данных, а не 1.")},
        HexCase{"NoEndRecord", upper_half(0x0800) + "\n" + record(0x6000, 0, {1}) + "\n\n", &BOARD_LIKE,
                refuses("Intel HEX, строка 3: файл кончается без записи конца файла (тип 01).")},
        HexCase{"DataAfterTheEnd", upper_half(0x0800) + "\n" + END + "\n" + record(0x6000, 0, {1}) + "\n", &BOARD_LIKE,
                refuses("Intel HEX, строка 3: запись после записи конца файла (тип 01).")},
        HexCase{"ACommentAfterTheEnd", END + "\n\n; built by hand\n", &BOARD_LIKE,
                refuses("Intel HEX, строка 3: запись после записи конца файла (тип 01).")},
        HexCase{"CtrlZBeforeTheEnd", upper_half(0x0800) + "\n\x1a\n" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 2: запись повреждена (нужны «:» и пары шестнадцатеричных цифр).")},
        HexCase{"ASecondByteOrderMark", upper_half(0x0800) + "\n\xEF\xBB\xBF" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 2: запись повреждена (нужны «:» и пары шестнадцатеричных цифр).")},
        HexCase{"TwoValuesForOneAddress",
                upper_half(0x0800) + "\n" + record(0x6000, 0, {1, 2, 3}) + "\n" + record(0x6002, 0, {3, 4}) + "\n"
                    + record(0x6001, 0, {2, 9}) + "\n" + END,
                &BOARD_LIKE, refuses("Intel HEX, строка 4: по адресу 0x08006002 уже задан другой байт.")},
        HexCase{"LinkedForTheStartOfFlash", upper_half(0x0800) + "\n" + record(0x0000, 0, {0}) + "\n" + END,
                &BOARD_LIKE, refuses("Intel HEX, строка 2: данные вне области приложения: 0x08000000" + BOARD_AREA)},
        HexCase{"ARecordForRam",
                upper_half(0x0800) + "\n" + record(0x6000, 0, {0}) + "\n" + upper_half(0x2000) + "\n"
                    + record(0x0010, 0, {0}) + "\n" + END,
                &BOARD_LIKE, refuses("Intel HEX, строка 4: данные вне области приложения: 0x20000010" + BOARD_AREA)},
        HexCase{"OptionBytes", upper_half(0x1FFF) + "\n" + record(0xF800, 0, {0xAA, 0x55}) + "\n" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 2: данные вне области приложения: 0x1FFFF800" + BOARD_AREA)},
        HexCase{"ARecordRunningPastTheWindow",
                upper_half(0x0801) + "\n" + record(0xDFFE, 0, {1, 2, 3, 4}) + "\n" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 2: данные вне области приложения: 0x0801E000" + BOARD_AREA)},
        HexCase{"NoAddressRecord", record(0x6000, 0, {1}) + "\n" + END, &BOARD_LIKE,
                refuses("Intel HEX, строка 1: данные вне области приложения: 0x00006000" + BOARD_AREA)},
        HexCase{"BelowTheTransmitterWindow", record(0x17FF, 0, {1}) + "\n" + END, &ALIASED,
                refuses("Intel HEX, строка 1: данные вне области пульта: 0x17ff (ожидалось 0x1800..0xffff).")},
        HexCase{"PastTheCoreFlashWindow",
                upper_half(0x0800) + "\n" + record(0xFFFF, 0, {1, 2}) + "\n" + END, &ALIASED,
                refuses("Intel HEX, строка 2: данные вне области пульта: 0x08010000 (ожидалось 0x1800..0xffff).")}),
    [](const auto& info) { return std::string(info.param.name); });

// One S-record of `type` with its byte count, address and checksum.
std::string srecord(int type, std::uint32_t address, const Bytes& data)
{
    // The type fixes the address width: three bytes for S2, S6 and S8, four for S3 and S7, two for
    // the rest. S5 and S6 carry their record count in this field, so the cases pass the count as
    // the address.
    const std::size_t address_length = (type == 2 || type == 6 || type == 8) ? 3 : (type == 3 || type == 7) ? 4 : 2;
    // Unlike in Intel HEX, the count covers the address, the data and the checksum byte, hence the
    // added 1. srecord(9, 0, {}) has 2 + 0 + 1 = 3. The total has to fit in one byte.
    Bytes fields{static_cast<std::uint8_t>(address_length + data.size() + 1)};
    // The test compares before it decrements, so the body sees address_length - 1 down to 0
    // without the unsigned index passing below zero. The high byte comes first: 0x1800 is written
    // as 18 00.
    for (std::size_t i = address_length; i-- > 0;)
        fields.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    fields.insert(fields.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    // The type is turned into a single character, so it must be from 0 to 9.
    std::string text{'S', static_cast<char>('0' + type)};
    for (const std::uint8_t byte : fields) {
        sum = static_cast<std::uint8_t>(sum + byte);
        text += hex_upper(byte, 2);
    }
    // The checksum is the one's complement of the sum, not the two's complement that record uses.
    // An S9 record with address 0 sums to 3 and ends in FC. The line break is included here, so
    // cases join these records directly.
    return text + hex_upper(static_cast<std::uint8_t>(~sum), 2) + "\n";
}

// An S0 record carries text, not image bytes, and is left out of the record count: the first
// accepted case has this header and two data records, and its S5 says 2.
const std::string HEADER = srecord(0, 0, {'f', 'w'});

// Takes the same cases as IntelHexReading but hands them to read_motorola_srec, so the rules for
// windows, gaps and conflicts can be compared between the two formats.
class SrecReading : public ::testing::TestWithParam<HexCase> {};

TEST_P(SrecReading, GivesTheImageOrTheRefusal)
{
    const HexCase& c = GetParam();
    const PlacedImage placed = read_motorola_srec(bytes_of(c.text), *c.window);
    EXPECT_EQ(placed.refusal, c.expected.refusal);
    EXPECT_EQ(placed.image, c.expected.image);
}

// Records may come in any address order, and S1, S2 and S3 addresses share the same window rules.
// The address in an end record is not checked against the window, so S9 with 0 is accepted. A
// record count in last place can end the file without S7, S8 or S9. In the lower-case case only
// the digits are lowered, and the leading S is put back as a capital.
INSTANTIATE_TEST_SUITE_P(
    Accepted, SrecReading,
    ::testing::Values(
        HexCase{"SixteenBitAddressesCountedAndEnded",
                HEADER + srecord(1, 0x1802, {3, 4}) + srecord(1, 0x1800, {1, 2}) + srecord(5, 2, {}) + srecord(9, 0x1800, {}),
                &ALIASED, gives({1, 2, 3, 4})},
        HexCase{"TwentyFourBitAddresses", srecord(2, 0x001800, {7}) + srecord(8, 0, {}), &ALIASED, gives({7})},
        HexCase{"ThirtyTwoBitAddressesWithGaps",
                srecord(3, 0x08006004, {5}) + srecord(3, 0x08006000, {1}) + srecord(7, 0x08006000, {}), &BOARD_LIKE,
                gives({1, 0xFF, 0xFF, 0xFF, 5})},
        HexCase{"TheCoreFlashBaseStandsForTheWindow", srecord(3, 0x08001801, {9}) + srecord(7, 0, {}), &ALIASED,
                gives({0xFF, 9})},
        HexCase{"AByteOrderMarkLowerCaseCrLfBlanksAndCtrlZ",
                "\xEF\xBB\xBF\r\nS" + lower(srecord(1, 0x1800, {0xAB}).substr(1)) + "\r\n  \r\n" + srecord(9, 0, {}) + "\r\n\x1a",
                &ALIASED, gives({0xAB})},
        HexCase{"ACountOfTwentyFourBits", srecord(1, 0x1800, {1}) + srecord(6, 1, {}) + srecord(9, 0, {}), &ALIASED,
                gives({1})},
        HexCase{"EndedByTheCountAsWithoutAStartAddress", HEADER + srecord(1, 0x1800, {1}) + srecord(5, 1, {}),
                &ALIASED, gives({1})}),
    [](const auto& info) { return std::string(info.param.name); });

// The byte count is again checked before the checksum: "S1051800011E" claims 5 bytes, holds 4, and
// has a wrong checksum as well. "S3030000FC" has a matching count and checksum, and is refused
// because two address bytes are too few for S3. A record count ends the file only as its last
// record, so data after it brings back the refusal for a missing end.
INSTANTIATE_TEST_SUITE_P(
    Refused, SrecReading,
    ::testing::Values(
        HexCase{"Checksum", HEADER + "S1041800017F\n" + srecord(9, 0, {}), &ALIASED,
                refuses("Motorola S-record, строка 2: неверная контрольная сумма 7F (ожидалось E2).")},
        HexCase{"ByteCountOtherThanTheRecord", "S1051800011E\n" + srecord(9, 0, {}), &ALIASED,
                refuses("Motorola S-record, строка 1: число байт 5 не совпадает с длиной записи (4).")},
        HexCase{"OddDigits", "S10418000\n", &ALIASED,
                refuses("Motorola S-record, строка 1: запись повреждена (нужны «S», цифра типа и пары "
                        "шестнадцатеричных цифр).")},
        HexCase{"NoTypeDigit", "SX030000FC\n", &ALIASED,
                refuses("Motorola S-record, строка 1: запись повреждена (нужны «S», цифра типа и пары "
                        "шестнадцатеричных цифр).")},
        HexCase{"ReservedType", srecord(4, 0, {}), &ALIASED,
                refuses("Motorola S-record, строка 1: неизвестный тип записи S4.")},
        HexCase{"ShorterThanItsAddress", "S3030000FC\n", &ALIASED,
                refuses("Motorola S-record, строка 1: запись типа S3 короче своего адреса (4 байта).")},
        HexCase{"DataInAnEndRecord", srecord(9, 0, {1, 2}), &ALIASED,
                refuses("Motorola S-record, строка 1: в записи типа S9 не должно быть данных (байт данных: 2).")},
        HexCase{"CountOfAnotherNumber", srecord(1, 0x1800, {1}) + srecord(5, 2, {}) + srecord(9, 0, {}), &ALIASED,
                refuses("Motorola S-record, строка 2: в записи S5 число записей данных 2, а их 1.")},
        HexCase{"NoEndRecord", HEADER + srecord(1, 0x1800, {1}), &ALIASED,
                refuses("Motorola S-record, строка 2: файл кончается без записи конца файла (S7, S8 или S9) и без "
                        "записи числа записей (S5 или S6).")},
        HexCase{"DataAfterTheLastCount", srecord(1, 0x1800, {1}) + srecord(5, 1, {}) + srecord(1, 0x1801, {2}), &ALIASED,
                refuses("Motorola S-record, строка 3: файл кончается без записи конца файла (S7, S8 или S9) и без "
                        "записи числа записей (S5 или S6).")},
        HexCase{"ARecordAfterTheEnd", srecord(9, 0, {}) + srecord(1, 0x1800, {1}), &ALIASED,
                refuses("Motorola S-record, строка 2: запись после записи конца файла (S7, S8 или S9).")},
        HexCase{"TwoValuesForOneAddress", srecord(1, 0x1800, {1, 2}) + srecord(1, 0x1801, {3}) + srecord(9, 0, {}),
                &ALIASED, refuses("Motorola S-record, строка 2: по адресу 0x1801 уже задан другой байт.")},
        HexCase{"BelowTheWindow", srecord(1, 0x17FF, {1}) + srecord(9, 0, {}), &ALIASED,
                refuses("Motorola S-record, строка 1: данные вне области пульта: 0x17ff (ожидалось 0x1800..0xffff).")},
        HexCase{"PastTheWindowsEnd", srecord(3, 0x0801DFFF, {1, 2}) + srecord(7, 0, {}), &BOARD_LIKE,
                refuses("Motorola S-record, строка 1: данные вне области приложения: 0x0801E000" + BOARD_AREA)}),
    [](const auto& info) { return std::string(info.param.name); });

// A small ELF file made field by field, so that every header can be
// damaged on its own.
struct ElfSegment {
    // The default makes a segment that is loaded. Other types are passed over, even when their
    // address lies outside the window.
    std::uint32_t type = 1;  // PT_LOAD
    std::uint32_t offset = 0;
    // The load address, which decides the place in the image. elf_bytes leaves the virtual address
    // at zero, so a reader that used that one instead would fail these cases.
    std::uint32_t paddr = 0;
    // Bytes present in the file. With 0 there is nothing to place, and the segment's address is
    // then not held against the window.
    std::uint32_t filesz = 0;
};

// The defaults describe a section whose contents are in the file and in memory. Changing either
// the type to 8 or the flags to 0 keeps its bytes out of the image.
struct ElfSection {
    std::uint32_t type = 1;   // SHT_PROGBITS
    std::uint32_t flags = 2;  // SHF_ALLOC
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// The defaults describe a file the reader accepts: 32-bit, little-endian, executable and for ARM.
// A refusal case then changes one of them. Designated initialisers must name the members in the
// order they are declared here.
struct ElfFile {
    std::uint8_t elf_class = 1;
    std::uint8_t data = 1;
    std::uint16_t type = 2;  // ET_EXEC
    std::uint16_t machine = 40;
    std::vector<ElfSegment> segments;
    // When empty, the header says that there is no section table, and the segments' bytes are
    // taken whole.
    std::vector<ElfSection> sections;
    Bytes body;              // at offset BODY
    // Because 0 selects the real position, a table offset of zero cannot be asked for.
    std::uint32_t phoff = 0;  // 0: right after the body
};

// Lies past the 52-byte ELF header, so the body never overlaps it. Cases also write offsets into
// the body as plain numbers, such as 0x104 for its fifth byte, and these must follow if this
// changes.
constexpr std::uint32_t BODY = 0x100;

// Writes the low byte first: 0x08006000 in four bytes becomes 00 60 00 08. The vector must already
// reach at + size, since nothing is appended, and size can be at most 4 for the shift to stay
// within 32 bits.
void put_le(Bytes& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The header at 0, the body at BODY, then the program headers and the
// section headers.
Bytes elf_bytes(const ElfFile& f)
{
    // Positions follow from the sizes of what comes before. With the eight-byte body and one
    // segment, the program headers start at 0x108 and the section headers would start at 0x128,
    // which is also the file's length when there are no sections.
    const std::size_t tables = BODY + f.body.size();
    const std::size_t shoff = tables + 32 * f.segments.size();
    // Starting from zeros means that fields not written below, such as virtual addresses, memory
    // sizes and section names, are zero.
    Bytes bytes(shoff + 40 * f.sections.size(), 0);
    std::copy(f.body.begin(), f.body.end(), bytes.begin() + BODY);
    bytes[0] = 0x7F;
    bytes[1] = 'E';
    bytes[2] = 'L';
    bytes[3] = 'F';
    bytes[4] = f.elf_class;
    bytes[5] = f.data;
    bytes[6] = 1;
    put_le(bytes, 16, f.type, 2);
    put_le(bytes, 18, f.machine, 2);
    // An override changes only the offset stated in the header. The table itself stays after the
    // body, so the two can be made to disagree.
    put_le(bytes, 28, f.phoff == 0 ? static_cast<std::uint32_t>(tables) : f.phoff, 4);
    // Zero is how ELF states that a file has no section header table.
    put_le(bytes, 32, f.sections.empty() ? 0 : static_cast<std::uint32_t>(shoff), 4);
    // The entry sizes written here, 32 and 40, must match the strides used for the two tables
    // below.
    put_le(bytes, 42, 32, 2);
    put_le(bytes, 44, static_cast<std::uint32_t>(f.segments.size()), 2);
    put_le(bytes, 46, 40, 2);
    put_le(bytes, 48, static_cast<std::uint32_t>(f.sections.size()), 2);
    // A program header has its virtual address at offset 8 and its memory size at 20. Both are
    // skipped, leaving the load address at 12 and the file size at 16 to describe the segment.
    for (std::size_t i = 0; i < f.segments.size(); ++i) {
        const std::size_t at = tables + 32 * i;
        put_le(bytes, at, f.segments[i].type, 4);
        put_le(bytes, at + 4, f.segments[i].offset, 4);
        put_le(bytes, at + 12, f.segments[i].paddr, 4);
        put_le(bytes, at + 16, f.segments[i].filesz, 4);
    }
    // The section's own address, at offset 12, stays zero. Its place in the image has to come from
    // the segment that holds it: load address plus the distance between the two file offsets.
    for (std::size_t i = 0; i < f.sections.size(); ++i) {
        const std::size_t at = shoff + 40 * i;
        put_le(bytes, at + 4, f.sections[i].type, 4);
        put_le(bytes, at + 8, f.sections[i].flags, 4);
        put_le(bytes, at + 16, f.sections[i].offset, 4);
        put_le(bytes, at + 20, f.sections[i].size, 4);
    }
    return bytes;
}

// Eight body bytes 1..8, loaded at the window's start.
ElfFile one_segment()
{
    return {.segments = {{.offset = BODY, .paddr = 0x08006000, .filesz = 8}}, .sections = {}, .body = {1, 2, 3, 4, 5, 6, 7, 8}};
}

// The change is applied to a fresh copy of the one-segment file, so cases cannot affect each
// other, and what a case shows differs from an accepted file only by its own change.
template <typename Change>
ElfFile changed(Change change)
{
    ElfFile file = one_segment();
    change(file);
    return file;
}

// Holds finished bytes, not text, and no window, since the ELF cases all run against BOARD_LIKE.
struct ElfCase {
    const char* name;
    Bytes content;
    Expected expected;

    friend void PrintTo(const ElfCase& c, std::ostream* out) { *out << c.name; }
};

// A complete file despite its name. It is kept as an object because the case that cuts it to 51
// bytes, one short of a full header, needs two iterators into the same vector.
const Bytes ELF_HEADER = elf_bytes(one_segment());

class ElfReading : public ::testing::TestWithParam<ElfCase> {};

TEST_P(ElfReading, GivesTheImageOrTheRefusal)
{
    const ElfCase& c = GetParam();
    const PlacedImage placed = read_elf_image(c.content, BOARD_LIKE);
    EXPECT_EQ(placed.refusal, c.expected.refusal);
    EXPECT_EQ(placed.image, c.expected.image);
}

// In the sections case the segment starts at file offset 0 and address 0x08005F00, below the
// window, because it takes in the ELF header. Placing it whole would be refused. The section at
// 0x100 goes to 0x08005F00 + 0x100 = 0x08006000 and the one at 0x106 to 0x08006006. The two
// sections at 0x104 are skipped, which leaves 0xFF at image offsets 4 and 5.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ElfReading,
    ::testing::Values(
        ElfCase{"OneSegment", elf_bytes(one_segment()), gives({1, 2, 3, 4, 5, 6, 7, 8})},
        ElfCase{"AtTheLoadAddressNotAfterTheFirst",
                elf_bytes(changed([](ElfFile& f) {
                    // Starts 12 bytes into the window, so the image has the first eight bytes,
                    // four 0xFF and then body bytes 5 and 6, 14 in all.
                    f.segments.push_back({.offset = 0x104, .paddr = 0x0800600C, .filesz = 2});
                    f.segments.push_back({.type = 6, .offset = 0x100, .paddr = 0x20000000, .filesz = 8});  // PT_PHDR
                    f.segments.push_back({.offset = 0x100, .paddr = 0x20000000, .filesz = 0});  // zero-filled
                })),
                gives({1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0xFF, 5, 6})},
        ElfCase{"OnlySectionContentsOfASegmentThatBeginsWithTheHeaders",
                elf_bytes({.segments = {{.offset = 0, .paddr = 0x08005F00, .filesz = 0x108}},
                           .sections = {{.offset = 0x100, .size = 4},
                                        {.offset = 0x106, .size = 2},
                                        {.type = 8, .offset = 0x104, .size = 2},       // SHT_NOBITS
                                        {.flags = 0, .offset = 0x104, .size = 2}},     // not in memory
                           .body = {1, 2, 3, 4, 5, 6, 7, 8}}),
                gives({1, 2, 3, 4, 0xFF, 0xFF, 7, 8})}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes are chosen close to the limits. The segment table moved to 0x109 needs 32 bytes and ends
// at 0x129, one past the 0x128-byte file. An offset of 0xFFFFFFFF with size 2 would wrap to 1 in
// 32-bit arithmetic and seem to fit. Likewise 0xFFFFFF00 + 0x100 must be formed in more than 32
// bits to be reported as 0x100000000.
INSTANTIATE_TEST_SUITE_P(
    Refused, ElfReading,
    ::testing::Values(
        ElfCase{"CutShort", Bytes(ELF_HEADER.begin(), ELF_HEADER.begin() + 51),
                refuses("ELF: файл обрезан, в нём нет целого заголовка.")},
        ElfCase{"SixtyFourBit", elf_bytes(changed([](ElfFile& f) { f.elf_class = 2; })),
                refuses("ELF: файл не 32-битный.")},
        ElfCase{"BigEndian", elf_bytes(changed([](ElfFile& f) { f.data = 2; })),
                refuses("ELF: порядок байт не little-endian.")},
        ElfCase{"NotForArm", elf_bytes(changed([](ElfFile& f) { f.machine = 62; })),
                refuses("ELF: файл не для ARM (машина 62).")},
        ElfCase{"AnObjectFile", elf_bytes(changed([](ElfFile& f) { f.type = 1; })),
                refuses("ELF: нужен исполняемый файл, собранный компоновщиком (тип 2), а у этого тип 1.")},
        ElfCase{"SegmentTableBeyondTheEnd", elf_bytes(changed([](ElfFile& f) { f.phoff = BODY + 9; })),
                refuses("ELF: таблица сегментов повреждена или выходит за конец файла.")},
        ElfCase{"SegmentBeyondTheEnd", elf_bytes(changed([](ElfFile& f) { f.segments[0].filesz = 0x1000; })),
                refuses("ELF: сегмент по адресу 0x08006000 выходит за конец файла.")},
        ElfCase{"SegmentWrappingPastFourGigabytes",
                elf_bytes(changed([](ElfFile& f) { f.segments[0] = {.offset = 0xFFFFFFFF, .paddr = 0x08006000, .filesz = 2}; })),
                refuses("ELF: сегмент по адресу 0x08006000 выходит за конец файла.")},
        ElfCase{"SectionBeyondTheEnd",
                elf_bytes(changed([](ElfFile& f) { f.sections = {{.offset = BODY, .size = 0x1000}}; })),
                refuses("ELF: таблица разделов повреждена или выходит за конец файла.")},
        ElfCase{"SegmentsHoldingMoreThanTheFile", elf_bytes(changed([](ElfFile& f) {
                    // The file becomes 0x100 + 0x200 + 8 * 32 = 0x400 bytes, while the eight
                    // segments together claim 8 * 0x200 = 0x1000. Each fits by itself, and since
                    // they put equal bytes at equal addresses there is no conflict, so the total
                    // is what gets refused.
                    f.body.resize(0x200);
                    f.segments = std::vector<ElfSegment>(8, {.offset = BODY, .paddr = 0x08006000, .filesz = 0x200});
                })),
                refuses("ELF: сегменты занимают больше байт, чем есть в файле.")},
        ElfCase{"TwoValuesForOneAddress", elf_bytes(changed([](ElfFile& f) {
                    // File offset 0x101 holds 2, while the first segment has already put 1 at this
                    // address.
                    f.segments.push_back({.offset = 0x101, .paddr = 0x08006000, .filesz = 1});
                })),
                refuses("ELF: по адресу 0x08006000 уже задан другой байт.")},
        ElfCase{"LinkedForTheStartOfFlash",
                elf_bytes(changed([](ElfFile& f) { f.segments[0].paddr = 0x08000000; })),
                refuses("ELF: данные вне области приложения: 0x08000000" + BOARD_AREA)},
        ElfCase{"ASectionPastFourGigabytesIsWrittenWhole",
                elf_bytes({.segments = {{.offset = 0, .paddr = 0xFFFFFF00, .filesz = 0x108}},
                           .sections = {{.offset = 0x100, .size = 8}},
                           .body = {1, 2, 3, 4, 5, 6, 7, 8}}),
                refuses("ELF: данные вне области приложения: 0x100000000" + BOARD_AREA)},
        ElfCase{"DataLoadedFromRam", elf_bytes(changed([](ElfFile& f) {
                    // The first segment alone would be accepted. One loaded segment outside the
                    // window is enough to refuse the whole file, and the expected image is empty.
                    f.segments.push_back({.offset = 0x104, .paddr = 0x20000000, .filesz = 4});
                })),
                refuses("ELF: данные вне области приложения: 0x20000000" + BOARD_AREA)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
