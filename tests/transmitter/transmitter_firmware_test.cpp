// Intel HEX and ELF files for the transmitter, made by independent tools,
// linked from 0x1800 or from the core's flash base 0x08001800: the image is
// the one those tools make, misplaced and undersized files are refused with
// their texts, and quellan-flash writes the image.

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

std::vector<std::uint8_t> bytes_of(const QByteArray& data)
{
    return {data.begin(), data.end()};
}

class TransmitterFirmwareFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(TransmitterFirmwareFiles, FilesLinkedAtEitherBaseGiveTheImagesTheConvertersMake)
{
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
        const QByteArray expected = c.format == FirmwareFormat::elf ? image_of_elf(c.file) : image_of_hex(c.file);
        const CheckedFirmware firmware = read_transmitter_firmware(c.file);
        EXPECT_EQ(firmware.refusal, std::nullopt) << c.what << ": " << firmware.refusal->text;
        EXPECT_EQ(firmware.format, c.format) << c.what;
        EXPECT_EQ(firmware.image, bytes_of(expected)) << c.what;
        EXPECT_GE(expected.size(), MIN_FIRMWARE_SIZE) << c.what;
    }
}

TEST_F(TransmitterFirmwareFiles, MisplacedAndUndersizedFilesAreRefused)
{
    const std::string window = " (ожидалось 0x1800..0xffff или 0x8001800..0x800ffff).";
    const struct {
        const char* what;
        QString file;
        Refusal refusal;
    } cases[] = {
        {"HEX over the bootloader", hex_by_objcopy(dir.path(), "boot.hex", random_bytes(40000, 1), 0x08001000),
         {BoxKind::error, "Файл не подходит",
          "Intel HEX, строка 2: данные вне области прошивки пульта: 0x8001000" + window}},
        // 3712 records of 16 bytes up to 0x10000, then a segment address record.
        {"HEX past 0xffff", hex_by_objcopy(dir.path(), "long.hex", random_bytes(MAX_FIRMWARE_SIZE + 1, 2), 0x1800),
         {BoxKind::error, "Файл не подходит",
          "Intel HEX, строка 3714: данные вне области прошивки пульта: 0x10000" + window}},
        {"ELF for the start of flash",
         build_elf(dir.path(), "start.elf", {.flash = 0x08000000, .payload_size = 40000}, 3),
         {BoxKind::error, "Файл не подходит", "ELF: данные вне области прошивки пульта: 0x8000000" + window}},
        {"HEX of a small image", hex_by_objcopy(dir.path(), "small.hex", random_bytes(20000, 4), 0x1800),
         {BoxKind::error, "Ошибка", "Размер образа слишком мал (20000 байт). Минимум 36 КБ."}},
    };
    for (const auto& c : cases) {
        const CheckedFirmware firmware = read_transmitter_firmware(c.file);
        EXPECT_EQ(firmware.refusal, c.refusal) << c.what;
        EXPECT_TRUE(firmware.image.empty()) << c.what;
    }
}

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
    EXPECT_EQ(out.str().rfind(p + "Файл: " + elf.toStdString() + " (ELF)\n" + p + "Размер: "
                                  + std::to_string(expected.size()) + " байт (",
                              0),
              0u)
        << out.str();
    const std::vector<std::uint8_t> flash = transmitter.flash();
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + START_ADDRESS, flash.begin() + START_ADDRESS + expected.size()),
              bytes_of(expected));
}

}  // namespace
