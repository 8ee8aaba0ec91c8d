#pragma once

#include <cstdint>
#include <string>

// Numbers in user texts, written as C's printf writes them in the C locale,
// whatever the system locale: full stop, no grouping, printf's rounding.

// printf("%.*f", decimals, value)
std::string c_fixed(double value, int decimals);
// printf("%0*llX", min_digits, value), e.g. hex_upper(crc, 8) for "%08X"
std::string hex_upper(std::uint64_t value, int min_digits);
// printf("%0*llx", min_digits, value), e.g. hex_lower(address, 4) for "%04x"
std::string hex_lower(std::uint64_t value, int min_digits);
