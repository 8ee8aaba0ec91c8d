/*
 * Formats numbers with std::to_chars, which never consults the locale; hex_upper gets its digits
 * and padding from hex_lower and only changes the case.
 */
#include "c_format.h"

#include <array>
#include <cctype>
#include <charconv>

std::string c_fixed(double value, int decimals)
{
    // Large enough for any double in fixed notation with a small precision.
    std::array<char, 400> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

std::string hex_lower(std::uint64_t value, int min_digits)
{
    // Sixteen digits hold any 64-bit value, at four bits a digit.
    std::array<char, 16> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, 16);
    std::string digits(buffer.data(), result.ptr);
    // Pads but never cuts: with min_digits 4, 0x1A gives "001a" and 0x12345 stays "12345".
    if (digits.size() < static_cast<std::size_t>(min_digits))
        digits.insert(0, min_digits - digits.size(), '0');
    return digits;
}

std::string hex_upper(std::uint64_t value, int min_digits)
{
    std::string digits = hex_lower(value, min_digits);
    for (char& c : digits)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digits;
}
