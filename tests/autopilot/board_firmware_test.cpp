// Intel HEX, S-record and ELF files for the board, made by independent tools: the
// image is the one those tools make, misplaced and malformed files are
// refused with their texts, the file information line describes the image,
// and tavro-flash writes it.

#include "c_format.h"
#include "firmware_files.h"
#include "firmware_image.h"
#include "firmware_tools.h"
#include "flash_request.h"
#include "tavro_flash_console.h"
#include "virtual_board.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace std::chrono_literals;
using namespace firmware_tools;

namespace {

std::vector<std::uint8_t> bytes_of(const QByteArray& data)
{
    return {data.begin(), data.end()};
}

// Random bytes behind a vector table that fits the board.
QByteArray fitting_image(qsizetype size, unsigned seed)
{
    // The size must be at least 8, since the vector table is copied over the start without a
    // check. Without it the random first words would be refused as a stack pointer and
    // Reset_Handler.
    QByteArray image = random_bytes(size, seed);
    const char vectors[] = {0x00, 0x50, 0x00, 0x20, 0x31, 0x61, 0x00, 0x08};
    std::copy(vectors, vectors + 8, image.begin());
    return image;
}

// The lines of a HEX file, without their line breaks.
QStringList lines_of(const QString& hex)
{
    // With no blank lines in the file, index n is line n + 1, which the tests use to foretell the
    // line number in a refusal.
    return QString::fromLatin1(file_bytes(hex)).split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
}

// A refusal text that begins with NAMED names the file in its place.
const std::string NAMED = "{file}: ";

// Lets the tables below state a text before the temporary folder's path is known: "{file}: ELF"
// becomes the path followed by ": ELF". Texts without the mark, such as those about the vector
// table, are compared unchanged.
std::string naming(const QString& file, const std::string& text)
{
    return text.starts_with(NAMED) ? file.toStdString() + ": " + text.substr(NAMED.size()) : text;
}

// Each test gets its own fixture object and so its own temporary folder, removed at the end; file
// names may repeat between tests.
class BoardFirmwareFiles : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    QString put(const QString& name, const QByteArray& content) const
    {
        write_file(path(name), content);
        return path(name);
    }

    QTemporaryDir dir;
};

// The expected images come from the tools' own conversion of the same files, so the reader under
// test is never compared with itself.
TEST_F(BoardFirmwareFiles, AddressedFilesGiveTheImagesTheConvertersMake)
{
    // objcopy's HEX lines shuffled between the address record and the start
    // and end records, in lower case with CR LF, blank lines, repeated lines
    // and a hole of 20 records, which stays erased.
    QStringList lines = lines_of(hex_by_objcopy(dir.path(), "ordered.hex", fitting_image(30000, 1), 0x08006000));
    // Leaves out the address record, the first data record and the last two lines, which are put
    // back in their places below. Shuffling is possible because 30000 bytes from 0x08006000 end
    // before 0x08010000, so a single address record holds for every data record.
    QStringList shuffled = lines.mid(2, lines.size() - 4);
    // Removed before the shuffle, so the 20 records are neighbours and make one hole of 320 bytes
    // rather than scattered gaps.
    shuffled.remove(500, 20);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    // These 30 records now occur twice with equal data, which the reader must accept.
    shuffled.append(shuffled.mid(0, 30));
    const QString rewritten = put("rewritten.hex", (QStringList{lines[0], "", lines[1]} + shuffled + lines.mid(lines.size() - 2))
                                                       .join("\r\n")
                                                       .toLower()
                                                       .toLatin1());

    // srec_cat's S-records with a start address, 20 records left out (the
    // count record with them): the hole stays erased.
    QStringList holed = lines_of(text_by_srec_cat(dir.path(), "ordered.srec", fitting_image(30000, 3), 0x08006000,
                                                  "-motorola", {"-execution-start-address=0x08006000"}));
    holed.remove(300, 20);
    holed.removeIf([](const QString& line) { return line.startsWith("S5"); });
    const QString holed_srec = put("holed.srec", holed.join('\n').toLatin1());

    const struct {
        const char* what;
        QString file;
        FirmwareFormat format;
    } cases[] = {
        {"S-records with a hole", holed_srec, FirmwareFormat::motorola_srec},
        {"HEX", hex_by_objcopy(dir.path(), "app.hex", fitting_image(30000, 2), 0x08006000), FirmwareFormat::intel_hex},
        {"HEX of the whole area", hex_by_objcopy(dir.path(), "whole.hex", fitting_image(MAX_FIRMWARE_SIZE, 3), 0x08006000),
         FirmwareFormat::intel_hex},
        {"HEX rewritten", rewritten, FirmwareFormat::intel_hex},
        {"ELF", build_elf(dir.path(), "app.elf", {.flash = 0x08006000, .payload_size = 30000}, 4), FirmwareFormat::elf},
    };
    for (const auto& c : cases) {
        // Each format has its own converter; the one for S-records also needs the address at which
        // the image starts.
        const QByteArray expected = c.format == FirmwareFormat::elf ? image_of_elf(c.file)
            : c.format == FirmwareFormat::motorola_srec             ? image_of_srec(c.file, 0x08006000)
                                                                    : image_of_hex(c.file);
        const CheckedFirmware firmware = read_board_firmware(c.file);
        // The text is read only when the check fails, that is when there is a refusal, so the
        // empty optional is not dereferenced.
        EXPECT_EQ(firmware.refusal, std::nullopt) << c.what << ": " << firmware.refusal->text;
        EXPECT_EQ(firmware.format, c.format) << c.what;
        EXPECT_EQ(firmware.image, bytes_of(expected)) << c.what;
        // Guards against a converter that yields too little: two empty images would otherwise
        // count as equal.
        EXPECT_GE(expected.size(), 30000) << c.what;
    }
}

// Each file breaks one rule, and the whole refusal is compared: the kind of box, the title and the
// text with its address or line.
TEST_F(BoardFirmwareFiles, MisplacedAndMalformedFilesAreRefusedWithTheAddressOrLine)
{
    const std::string area = " (ожидалось 0x08006000..0x0801dfff).";
    const std::string unfit = "Похоже, выбранная прошивка не собрана для этого бутлоадера.\n\n";
    const std::string advice = "\n\nОбычно нужно собирать приложение под адрес 0x08006000 (и переносить таблицу векторов).";

    const QString good = hex_by_objcopy(dir.path(), "good.hex", fitting_image(4096, 1), 0x08006000);
    QStringList bad_checksum = lines_of(good);
    const QString checksum = bad_checksum[4].right(2);
    const QString wrong = checksum == "00" ? "01" : "00";
    bad_checksum[4].replace(bad_checksum[4].size() - 2, 2, wrong);
    QStringList ram_record = lines_of(good);
    ram_record.insert(ram_record.size() - 2, ":020000042000DA");
    ram_record.insert(ram_record.size() - 2, ":0100100000EF");
    QStringList erased_start = lines_of(good);
    // Drops the first data record, which holds the vector table. Both words then read as erased
    // flash, 0xFFFFFFFF, and the handler's address appears in the text with its lowest bit
    // cleared, as 0xFFFFFFFE.
    erased_start.removeAt(1);

    const struct {
        const char* what;
        QString file;
        std::string text;
    } cases[] = {
        {"HEX linked for the start of flash",
         hex_by_objcopy(dir.path(), "start.hex", fitting_image(4096, 1), 0x08000000),
         NAMED + "Intel HEX, строка 2: данные вне области приложения: 0x08000000" + area},
        // 2560 records up to 0x08010000 behind the first address record,
        // 3584 behind the second up to the area's end.
        {"HEX running past the area",
         hex_by_objcopy(dir.path(), "long.hex", fitting_image(MAX_FIRMWARE_SIZE + 16, 1), 0x08006000),
         NAMED + "Intel HEX, строка 6147: данные вне области приложения: 0x0801E000" + area},
        {"HEX with a record for RAM", put("ram.hex", ram_record.join('\n').toLatin1()),
         NAMED + "Intel HEX, строка 259: данные вне области приложения: 0x20000010" + area},
        {"HEX with a checksum error", put("checksum.hex", bad_checksum.join('\n').toLatin1()),
         NAMED + "Intel HEX, строка 5: неверная контрольная сумма " + wrong.toStdString() + " (ожидалось "
             + checksum.toStdString() + ")."},
        {"ELF linked for the start of flash",
         build_elf(dir.path(), "start.elf", {.flash = 0x08000000, .payload_size = 4096}, 1),
         NAMED + "ELF: данные вне области приложения: 0x08000000" + area},
        {"HEX leaving the vector table erased", put("erased.hex", erased_start.join('\n').toLatin1()),
         unfit + "Подозрительный MSP=0xFFFFFFFF (обычно SRAM: 0x2000....).\n"
                 "Reset_Handler указывает вне области приложения: 0xFFFFFFFE" + area + advice},
        {"HEX of no data", put("empty.hex", ":00000001FF\n"), unfit + "Файл слишком маленький (меньше 8 байт)." + advice},
    };
    for (const auto& c : cases) {
        const CheckedFirmware firmware = read_board_firmware(c.file);
        EXPECT_EQ(firmware.refusal, (Refusal{BoxKind::error, "Файл не подходит", naming(c.file, c.text)})) << c.what;
        // A refused file must leave no bytes behind that a caller could write to the board.
        EXPECT_TRUE(firmware.image.empty()) << c.what;
    }
}

// Covers what editors and other tools do to text files: harmless additions are accepted, while
// damaged or foreign text is refused and not taken for a raw image.
TEST_F(BoardFirmwareFiles, TextFilesAreTheirFormatOrRefusedNeverRawBytes)
{
    const QByteArray image = fitting_image(30000, 9);
    const QString hex = text_by_srec_cat(dir.path(), "srec_cat.hex", image, 0x08006000, "-intel");
    const QString srec = text_by_srec_cat(dir.path(), "app.srec", image, 0x08006000, "-motorola");
    QStringList stray_byte = lines_of(hex);
    stray_byte[100].insert(20, 'x');
    // Repeated 100 times below, it makes 3400 bytes, so it cannot be refused for being too small.
    const QByteArray text = "Hello world, this is no firmware.\n";

    const struct {
        const char* what;
        QString file;
        FirmwareFormat format;
        std::string refusal;  // empty: the image is written
    } cases[] = {
        {"HEX with Ctrl+Z at the end", put("sub.hex", file_bytes(hex) + "\x1a"), FirmwareFormat::intel_hex, ""},
        {"HEX with a byte-order mark, CR LF and blanks after the end",
         put("bom.hex", "\xEF\xBB\xBF" + lines_of(hex).join("\r\n").toLatin1() + "\r\n\r\n  \r\n"),
         FirmwareFormat::intel_hex, ""},
        {"S-records ended by their count", srec, FirmwareFormat::motorola_srec, ""},
        {"S-records ended by a start address",
         text_by_srec_cat(dir.path(), "start.srec", image, 0x08006000, "-motorola",
                          {"-execution-start-address=0x08006000"}),
         FirmwareFormat::motorola_srec, ""},
        {"HEX with a comment after the end", put("comment.hex", file_bytes(hex) + "\n; made by hand\n"),
         FirmwareFormat::intel_hex, NAMED + "Intel HEX, строка 942: запись после записи конца файла (тип 01)."},
        {"HEX with a stray byte", put("stray.hex", stray_byte.join('\n').toLatin1()), FirmwareFormat::intel_hex,
         NAMED + "Intel HEX, строка 101: запись повреждена (нужны «:» и пары шестнадцатеричных цифр)."},
        {"S-records with a wrong checksum", put("checksum.srec", file_bytes(srec).replace("S3250800604", "S3250800614")),
         FirmwareFormat::motorola_srec, NAMED + "Motorola S-record, строка 4: неверная контрольная сумма "},
        // Text is refused as text before its first words are taken for a vector table.
        {"plain text", put("notes.bin", text.repeated(100)), FirmwareFormat::raw,
         NAMED + "похоже на текст, а не на прошивку: в файле только печатные знаки и переводы строк."},
        {"a comment ahead of the HEX records", put("commented.hex", "# app 1.4\n" + file_bytes(hex)),
         FirmwareFormat::intel_hex,
         NAMED + "Intel HEX, строка 1: запись повреждена (нужны «:» и пары шестнадцатеричных цифр)."},
        {"HEX saved as UTF-16 LE with its mark", put("utf16.hex", utf16_text(QString::fromLatin1(file_bytes(hex)), true, true)),
         FirmwareFormat::raw,
         NAMED + "файл Intel HEX сохранён в кодировке UTF-16 LE: сохраните его как обычный текст (ASCII или UTF-8)."},
    };
    for (const auto& c : cases) {
        const CheckedFirmware firmware = read_board_firmware(c.file);
        if (c.refusal.empty()) {
            EXPECT_EQ(firmware.refusal, std::nullopt) << c.what << ": " << firmware.refusal->text;
            EXPECT_EQ(firmware.format, c.format) << c.what;
            // The HEX rows hold the same data as `image`, so they are compared with the bytes that
            // srec_cat was given.
            const QByteArray expected =
                c.format == FirmwareFormat::motorola_srec ? image_of_srec(c.file, 0x08006000) : image;
            EXPECT_EQ(firmware.image, bytes_of(expected)) << c.what;
        } else {
            // Must end the test on failure, because the next check reads the refusal's text.
            ASSERT_TRUE(firmware.refusal) << c.what;
            // Only the beginning is compared, so a row may stop short of details such as the
            // checksum digits. If the actual text is shorter, substr gives what there is and the
            // check fails.
            EXPECT_EQ(firmware.refusal->text.substr(0, naming(c.file, c.refusal).size()), naming(c.file, c.refusal))
                << c.what;
            EXPECT_TRUE(firmware.image.empty()) << c.what;
        }
    }
}

// The size and CRC must be those of the decoded image and not of the file, whose text or headers
// make it larger.
TEST_F(BoardFirmwareFiles, TheInformationLineDescribesTheImageAndNamesTheFormat)
{
    const QByteArray image = fitting_image(30000, 5);
    const QString hex = hex_by_objcopy(dir.path(), "app.hex", image, 0x08006000);
    const QString elf = build_elf(dir.path(), "app.elf", {.flash = 0x08006000, .payload_size = 30000}, 6);
    // The converter's image supplies the size and CRC, so the test does not assume that the image
    // is just the payload.
    const QByteArray elf_image = image_of_elf(elf);
    const auto described = [](const QByteArray& bytes, const char* format) {
        return "Размер: " + QString::number(bytes.size()) + " Б   CRC: "
            + QString::fromStdString(hex_upper(crc32(CRC32_INIT, bytes_of(bytes)), 8)) + "   (образ из " + format + ")";
    };

    EXPECT_EQ(firmware_file_info(hex), (FileInfoLine{described(image, "Intel HEX"), false, FirmwareFormat::intel_hex}));
    EXPECT_EQ(firmware_file_info(elf), (FileInfoLine{described(elf_image, "ELF"), false, FirmwareFormat::elf}));
}

// Runs the console program from its arguments to the virtual board, so reading the ELF file,
// reporting it and writing it are tested together.
TEST_F(BoardFirmwareFiles, TavroFlashWritesTheImageOfAnElfFile)
{
    // The virtual boards are shared by the whole test program, so they are cleared before the test
    // and again at its end.
    virtual_board::reset();
    virtual_board::attach({.path = "board-0", .serial_number = "SN0"});
    const QString elf = build_elf(dir.path(), "app.elf", {.flash = 0x08006000, .payload_size = 20000}, 8);
    const QByteArray expected = image_of_elf(elf);

    std::ostringstream out;
    std::ostringstream err;
    ConsoleScreen screen(out, err, false);
    // The first argument stands for the program's name. The timings of 1 ms keep the run short, as
    // no real board has to be waited for.
    const ConsoleRun run = run_tavro_flash({"tavro-flash", elf}, screen, HidTiming{1ms, 1ms, 1ms, 1ms});

    EXPECT_EQ(run.status, EXIT_ALL_UPDATED) << err.str();
    // rfind with position 0 can match only at the start, so 0 means that the output begins with
    // this line. The size is in units of 1024 bytes with one decimal: 20000 bytes would read 19.5.
    EXPECT_EQ(out.str().rfind("board-0: Прошивка: app.elf (ELF, " + c_fixed(expected.size() / 1024.0, 1) + " КБ)\n", 0),
              0u)
        << out.str();
    EXPECT_TRUE(virtual_board::bootloader("board-0").verified());
    // Compared besides the board's own verdict, so that a wrong image which was sent and verified
    // consistently would still fail.
    EXPECT_EQ(virtual_board::bootloader("board-0").image(), bytes_of(expected));
    virtual_board::reset();
}

}  // namespace
