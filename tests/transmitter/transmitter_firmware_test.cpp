// Intel HEX, S-record and ELF files for the transmitter, made by independent
// tools, linked from 0x1800 or from the core's flash base 0x08001800: the
// image is the one those tools make, misplaced, undersized and text files
// are refused with their texts, and quellan-flash writes the image.

#include "firmware_tools.h"
#include "flash_request.h"
#include "quellan_flash_console.h"
#include "virtual_transmitter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace std::chrono_literals;
using namespace firmware_tools;

namespace {

// The images under test hold uint8_t while the tools' helpers return char, so one side is
// converted before the two are compared. The braces pick the iterator-pair constructor, as the
// iterators cannot be taken for byte values.
std::vector<std::uint8_t> bytes_of(const QByteArray& data)
{
    return {data.begin(), data.end()};
}

// Each test gets its own temporary directory, removed with the fixture, so the file names only
// have to differ within one test.
class TransmitterFirmwareFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(TransmitterFirmwareFiles, FilesLinkedAtEitherBaseGiveTheImagesTheConvertersMake)
{
    // The tools run while this table is being built. The requested sizes lie between the accepted
    // limits of 36864 and 59392 bytes, and the second row takes the upper limit itself: 59392
    // bytes from 0x08001800 end exactly at 0x0800FFFF.
    const struct {
        const char* what;
        QString file;
        FirmwareFormat format;
    } cases[] = {
        {"HEX from 0x1800", hex_by_objcopy(dir.path(), "low.hex", random_bytes(40000, 1), 0x1800),
         FirmwareFormat::intel_hex},
        {"HEX from 0x08001800", hex_by_objcopy(dir.path(), "high.hex", random_bytes(MAX_FIRMWARE_SIZE, 2), 0x08001800),
         FirmwareFormat::intel_hex},
        {"ELF from 0x1800", build_elf(dir.path(), "low.elf", {.flash = 0x1800, .payload_size = 40000}, 3),
         FirmwareFormat::elf},
        {"ELF from 0x08001800", build_elf(dir.path(), "high.elf", {.flash = 0x08001800, .payload_size = 50000}, 4),
         FirmwareFormat::elf},
    };
    for (const auto& c : cases) {
        // The expected image is taken from the finished file by a converter, not from the random
        // bytes: an ELF image may hold more than the requested payload.
        const QByteArray expected = c.format == FirmwareFormat::elf ? image_of_elf(c.file) : image_of_hex(c.file);
        const CheckedFirmware firmware = read_transmitter_firmware(c.file);
        // The streamed part is evaluated only when the check fails, that is when there is a
        // refusal, so the empty optional is not dereferenced.
        EXPECT_EQ(firmware.refusal, std::nullopt) << c.what << ": " << firmware.refusal->text;
        EXPECT_EQ(firmware.format, c.format) << c.what;
        EXPECT_EQ(firmware.image, bytes_of(expected)) << c.what;
        // Checks the test's own input: an image below the minimum would be refused for its size
        // and say nothing about placement.
        EXPECT_GE(expected.size(), MIN_FIRMWARE_SIZE) << c.what;
    }
}

TEST_F(TransmitterFirmwareFiles, MisplacedAndUndersizedFilesAreRefused)
{
    // Both ranges follow from the limits: 0x1800 + 59392 - 1 = 0xffff, and the same with
    // 0x08000000 added.
    const std::string window = " (ожидалось 0x1800..0xffff или 0x08001800..0x0800ffff).";
    const QString boot = hex_by_objcopy(dir.path(), "boot.hex", random_bytes(40000, 1), 0x08001000);
    // One byte more than fits: 59393 bytes from 0x1800 put the last one at 0x10000, the first
    // address outside the window.
    const QString past = hex_by_objcopy(dir.path(), "long.hex", random_bytes(MAX_FIRMWARE_SIZE + 1, 2), 0x1800);
    const QString start = build_elf(dir.path(), "start.elf", {.flash = 0x08000000, .payload_size = 40000}, 3);
    // Whole refusals are compared, so box kind, title and text must all match. The last row lies
    // inside the window and therefore passes the placement check; it is the later size check that
    // refuses it, as 20000 is less than 36864. Its text speaks of the image's size because a HEX
    // file's own size is a different number.
    const struct {
        const char* what;
        QString file;
        Refusal refusal;
    } cases[] = {
        {"HEX over the bootloader", boot,
         unfit_file(boot, "Intel HEX, строка 2: данные вне области прошивки пульта: 0x08001000" + window)},
        // 3712 records of 16 bytes up to 0x10000, then a segment address record.
        {"HEX past 0xffff", past,
         unfit_file(past, "Intel HEX, строка 3714: данные вне области прошивки пульта: 0x10000" + window)},
        {"ELF for the start of flash", start,
         unfit_file(start, "ELF: данные вне области прошивки пульта: 0x08000000" + window)},
        {"HEX of a small image", hex_by_objcopy(dir.path(), "small.hex", random_bytes(20000, 4), 0x1800),
         {BoxKind::error, "Ошибка", "Размер образа слишком мал (20000 байт). Минимум 36 КБ."}},
    };
    for (const auto& c : cases) {
        const CheckedFirmware firmware = read_transmitter_firmware(c.file);
        EXPECT_EQ(firmware.refusal, c.refusal) << c.what;
        // A refusal must come without bytes, so that a caller who overlooks it has nothing to
        // write.
        EXPECT_TRUE(firmware.image.empty()) << c.what;
    }
}

TEST_F(TransmitterFirmwareFiles, TextFilesAreTheirFormatOrRefusedNeverRawBytes)
{
    // The HEX and S-record files below all derive from these bytes, damaged ones included. 40000
    // bytes is an accepted size, so a refusal here is due to the file's form and not to its
    // length.
    const QByteArray image = random_bytes(40000, 6);
    // srec_cat's HEX with one stray Ctrl+Z: still HEX, not a raw image.
    const QString hex = text_by_srec_cat(dir.path(), "srec_cat.hex", image, 0x1800, "-intel");
    const QString sub = dir.filePath("sub.hex");
    write_file(sub, file_bytes(hex) + "\x1a");
    // A byte-order mark and an empty line before the first record, and lines of blanks after the
    // last, must all be tolerated.
    const QString bom = dir.filePath("bom.hex");
    write_file(bom, "\xEF\xBB\xBF\r\n" + file_bytes(hex) + "\r\n \t\r\n");
    // Blank lines after the end record are accepted, as the file above shows, so it is the
    // comment's text that gets this one refused.
    const QString comment = dir.filePath("comment.hex");
    write_file(comment, file_bytes(hex) + "\n\n; made by hand\n");
    const QString srec = text_by_srec_cat(dir.path(), "i6.srec", image, 0x1800, "-motorola");
    // An address such as 0x08001800 needs the S-record type with 32-bit addresses, while 0x1800
    // fits the 16-bit one, so the two files exercise different record types.
    const QString core_srec = text_by_srec_cat(dir.path(), "i6.s37", image, 0x08001800, "-motorola",
                                               {"-execution-start-address=0x08001800"});
    const QString damaged = dir.filePath("damaged.srec");
    write_file(damaged, file_bytes(srec).replace("S1231C00", "S1231C01"));
    // A right-sized text that is no record at all.
    const QString text = dir.filePath("notes.bin");
    // In UTF-8 the line takes 65 bytes, so 800 of them make 52000, a size that would be accepted
    // for a raw image. Only the look at the content can refuse it.
    write_file(text, QByteArray("Прошивка пульта, заметки:\t0123456789ABCDEF\r\n").repeated(800));
    const QString text_hex = dir.filePath("text.hex");
    // A single blank before the first record: the file must be reported as damaged HEX, not fall
    // through to a raw image.
    write_file(text_hex, " " + file_bytes(hex));
    const QString header_srec = dir.filePath("header.srec");
    write_file(header_srec, "Firmware for the i6, build 7\r\n" + file_bytes(srec));
    const QString utf16_hex = dir.filePath("utf16.hex");
    // Latin-1 maps each byte to one character, so the records survive the re-encoding unchanged.
    // The flags give little-endian with a mark here and big-endian without one below.
    write_file(utf16_hex, utf16_text(QString::fromLatin1(file_bytes(hex)), true, true));
    const QString utf16_srec = dir.filePath("utf16.srec");
    write_file(utf16_srec, utf16_text(QString::fromLatin1(file_bytes(srec)), false, false));

    const std::string not_firmware =
        "похоже на текст, а не на прошивку: в файле только печатные знаки и переводы строк. Файл Intel HEX или "
        "S-record должен начинаться с целой записи своего формата.";
    const struct {
        const char* what;
        QString file;
        FirmwareFormat format;
        std::uint32_t first;  // of the flash window the S-records address
        std::string refusal;  // how the refusal's text begins; empty: the image is written
    } cases[] = {
        {"HEX with Ctrl+Z at the end", sub, FirmwareFormat::intel_hex, 0, ""},
        {"HEX with a byte-order mark and blanks after the end", bom, FirmwareFormat::intel_hex, 0, ""},
        {"S-records from 0x1800", srec, FirmwareFormat::motorola_srec, START_ADDRESS, ""},
        {"S-records from 0x08001800", core_srec, FirmwareFormat::motorola_srec, 0x08001800, ""},
        {"HEX with a comment after the end", comment, FirmwareFormat::raw, 0,
         "Intel HEX, строка 1255: запись после записи конца файла (тип 01)."},
        {"S-records with a wrong checksum", damaged, FirmwareFormat::raw, 0,
         "Motorola S-record, строка 34: неверная контрольная сумма "},
        {"text", text, FirmwareFormat::raw, 0, not_firmware},
        {"HEX behind a blank", text_hex, FirmwareFormat::raw, 0, "Intel HEX, строка 1: запись повреждена"},
        {"S-records behind a header line", header_srec, FirmwareFormat::raw, 0, "Motorola S-record, строка 1: "},
        {"HEX saved as UTF-16 LE", utf16_hex, FirmwareFormat::raw, 0,
         "файл Intel HEX сохранён в кодировке UTF-16 LE: сохраните его как обычный текст (ASCII или UTF-8)."},
        {"S-records saved as UTF-16 BE without a mark", utf16_srec, FirmwareFormat::raw, 0,
         "файл Motorola S-record сохранён в кодировке UTF-16 BE: сохраните его как обычный текст (ASCII или UTF-8)."},
    };
    for (const auto& c : cases) {
        const CheckedFirmware firmware = read_transmitter_firmware(c.file);
        if (!c.refusal.empty()) {
            // ASSERT and not EXPECT, because the lines below dereference the refusal.
            ASSERT_TRUE(firmware.refusal) << c.what;
            // The expected start goes through the same wrapping as a real refusal, so the
            // comparison covers the lead-in with the file's name too. Only that start is compared,
            // which lets the table leave out the details at the end of a text.
            const Refusal begins = unfit_file(c.file, c.refusal);
            EXPECT_EQ(firmware.refusal->title, begins.title) << c.what;
            EXPECT_EQ(firmware.refusal->text.substr(0, begins.text.size()), begins.text) << c.what;
            EXPECT_TRUE(firmware.image.empty()) << c.what;
            // For refused rows the format and first address in the table are not looked at.
            continue;
        }
        EXPECT_EQ(firmware.refusal, std::nullopt) << c.what << ": " << firmware.refusal->text;
        EXPECT_EQ(firmware.format, c.format) << c.what;
        // S-records are converted back by the independent tool, starting at the window's address;
        // the HEX files must simply give the bytes they were made from.
        const QByteArray expected = c.format == FirmwareFormat::motorola_srec ? image_of_srec(c.file, c.first) : image;
        EXPECT_EQ(firmware.image, bytes_of(expected)) << c.what;
    }
}

// The whole path at once: command line, file reading, the serial protocol over a pseudo-terminal,
// and the flash contents at the end.
TEST_F(TransmitterFirmwareFiles, QuellanFlashWritesTheImageOfAnElfFile)
{
    VirtualTransmitter transmitter;
    // Linked where ld puts the file's own headers into the first segment.
    const QString elf = build_elf(dir.path(), "i6.elf", {.flash = 0x08001800, .payload_size = 40000}, 5);
    const QByteArray expected = image_of_elf(elf);
    const QString port = QString::fromStdString(transmitter.port_path());

    std::ostringstream out;
    std::ostringstream err;
    ConsoleScreen screen(out, err, false);
    const ConsoleRun run =
        run_quellan_flash({"quellan-flash", "--port", port, elf}, screen,
                          // The pseudo-terminal carries bytes at once.
                          SerialTiming{.read_timeout = 500ms, .retry_pause = 10ms, .byte_time = 0ns},
                          [] { return std::vector<std::string>{}; });

    EXPECT_EQ(run.status, EXIT_ALL_UPDATED) << err.str();
    const std::string p = transmitter.port_path() + ": ";
    // rfind with position 0 can match only at the very start, so this tests that the output begins
    // with these lines. The size shown must be that of the image, not of the larger ELF file.
    EXPECT_EQ(out.str().rfind(p + "Файл: " + elf.toStdString() + " (ELF)\n" + p + "Размер: "
                                  + std::to_string(expected.size()) + " байт (",
                              0),
              0u)
        << out.str();
    const std::vector<std::uint8_t> flash = transmitter.flash();
    // The flash is indexed by the bootloader's addresses, so an image linked at 0x08001800 must be
    // found at offset 0x1800.
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + START_ADDRESS, flash.begin() + START_ADDRESS + expected.size()),
              bytes_of(expected));
}

}  // namespace
