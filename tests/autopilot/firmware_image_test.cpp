/*
 * Compares the running checksum, the size of the application area and the check of an image's
 * first eight bytes with fixed values. Small helpers build the input bytes and the exact issue
 * texts, so a case is written as two words and the list of texts it must give.
 */
#include "firmware_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Writes each word lowest byte first, as the image stores it: 0x20020000 becomes 00 00 02 20.
std::vector<std::uint8_t> vector_table(std::uint32_t msp, std::uint32_t reset_word)
{
    std::vector<std::uint8_t> image;
    for (std::uint32_t word : {msp, reset_word})
        for (int shift = 0; shift < 32; shift += 8)
            image.push_back(static_cast<std::uint8_t>(word >> shift));
    return image;
}

const std::string TOO_SMALL = "Файл слишком маленький (меньше 8 байт).";
std::string msp_issue(const std::string& hex)
{
    return "Подозрительный MSP=0x" + hex + " (обычно SRAM: 0x2000....).";
}
std::string thumb_issue(const std::string& hex)
{
    return "Reset_Handler=0x" + hex + " без Thumb-бита (LSB должен быть 1).";
}
// Takes the address without the Thumb bit: the word 0x0801E001 is reported as 0801E000.
std::string area_issue(const std::string& hex)
{
    return "Reset_Handler указывает вне области приложения: 0x" + hex
        + " (ожидалось 0x08006000..0x0801dfff).";
}

TEST(Crc32Test, TableAndWorkedValues)
{
    EXPECT_EQ(CRC32_TABLE[0], 0x00000000u);
    EXPECT_EQ(CRC32_TABLE[1], 0x77073096u);
    EXPECT_EQ(CRC32_TABLE[255], 0x2D02EF8Du);
    EXPECT_EQ(crc32_table(), CRC32_TABLE);

    // Without a final inversion the result is the complement of the usual check value: 0x340BC6D9
    // is ~0xCBF43926.
    EXPECT_EQ(crc32(CRC32_INIT, bytes_of("123456789")), 0x340BC6D9u);
    EXPECT_EQ(crc32(CRC32_INIT, {}), 0xFFFFFFFFu);
}

TEST(Crc32Test, ChainingEqualsOneCall)
{
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const std::uint32_t whole = crc32(CRC32_INIT, data);
    // The first and last splits leave one part empty, which must pass the value through unchanged.
    for (std::size_t split : {0u, 1u, 64u, 999u, 1000u}) {
        std::span<const std::uint8_t> all(data);
        EXPECT_EQ(crc32(crc32(CRC32_INIT, all.first(split)), all.subspan(split)), whole) << split;
    }
}

TEST(FirmwareAreaTest, Constants)
{
    EXPECT_EQ(MAX_FIRMWARE_SIZE, 98304u);
    EXPECT_EQ(MAX_FIRMWARE_SIZE / 1024, 96u);
}

TEST(InspectFirmwareImageTest, ShortImagesGiveOnlyTheSizeIssue)
{
    // Zeros would also fail the word checks, so a single issue shows that those are skipped.
    for (std::size_t size = 0; size < 8; ++size)
        EXPECT_EQ(inspect_firmware_image(std::vector<std::uint8_t>(size, 0)),
                  std::vector<std::string>{TOO_SMALL})
            << size;
}

TEST(InspectFirmwareImageTest, VectorTableCases)
{
    struct Case {
        std::uint32_t msp;
        std::uint32_t reset_word;
        std::vector<std::string> issues;
    };
    // The upper stack bound 0x20020000 is itself accepted, while four more is rejected. Issues
    // come in the order MSP, Thumb bit, area, and 0xFFFFFFFF has its lowest bit set, so it gives
    // no Thumb issue.
    const std::vector<Case> cases{
        {0x20020000, 0x08006001, {}},
        {0x20000000, 0x08006001, {}},
        {0x20020004, 0x08006001, {msp_issue("20020004")}},
        {0x1FFFFFFC, 0x08006001, {msp_issue("1FFFFFFC")}},
        {0x20010000, 0x08006000, {thumb_issue("08006000")}},
        {0x20010000, 0x0801DFFF, {}},
        {0x20010000, 0x0801E001, {area_issue("0801E000")}},
        {0x20010000, 0x08000101, {area_issue("08000100")}},
        {0x20010000, 0x08005FFF, {area_issue("08005FFE")}},
        {0xFFFFFFFF, 0xFFFFFFFF, {msp_issue("FFFFFFFF"), area_issue("FFFFFFFE")}},
        {0x00000000, 0x00000000,
         {msp_issue("00000000"), thumb_issue("00000000"), area_issue("00000000")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.msp << " " << c.reset_word);
        EXPECT_EQ(inspect_firmware_image(vector_table(c.msp, c.reset_word)), c.issues);
    }
}

TEST(InspectFirmwareImageTest, ReadsOnlyTheFirstTwoWords)
{
    auto image = vector_table(0x20020000, 0x08006001);
    image.resize(MAX_FIRMWARE_SIZE, 0x00);
    EXPECT_TRUE(inspect_firmware_image(image).empty());
}

}  // namespace
