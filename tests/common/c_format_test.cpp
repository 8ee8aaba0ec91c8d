/*
 * Compares c_fixed with printf's rounding, then shows that a numeric locale with a decimal comma
 * leaves its output unchanged, and checks that the hex functions pad to a least width while a
 * longer value keeps its digits.
 */
#include "c_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

namespace {

TEST(CFormatTest, FixedMatchesPrintfInTheCLocale)
{
    const double values[] = {0.0, 0.5, 0.05, 0.125, 0.375, 1.005, 2.675, 48.828125,
                             95.99, 99.95, 99.96, 100.0, 1e6 / 7, 512.0 / 1024};
    for (double value : values) {
        for (int decimals : {1, 2}) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            EXPECT_EQ(c_fixed(value, decimals), expected) << value;
        }
    }
}

TEST(CFormatTest, FixedIgnoresTheSystemLocale)
{
    // A locale with a decimal comma, where one is installed; C.UTF-8 otherwise.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string setlocale returns may be overwritten by its next call, so the name is copied
    // before the switch and restored from the copy.
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    EXPECT_EQ(c_fixed(48.828125, 2), "48.83");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CFormatTest, HexPadsAndCases)
{
    EXPECT_EQ(hex_upper(0x340BC6D9, 8), "340BC6D9");
    EXPECT_EQ(hex_upper(0xAB, 8), "000000AB");
    EXPECT_EQ(hex_lower(0x1A00, 4), "1a00");
    EXPECT_EQ(hex_lower(0x0, 4), "0000");
    EXPECT_EQ(hex_lower(0x12345, 4), "12345");
    EXPECT_EQ(hex_lower(0x08006000, 8), "08006000");
}

}  // namespace
